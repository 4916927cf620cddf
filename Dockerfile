# pelmox-scan in a container, for the Kubernetes Job of docs/scale.md: Debian 12, the
# package built by `cpack` (scripts/package-test.sh makes it and tries it), an
# unprivileged user, and pelmox-scan as the entry point.
#
#   cmake --build build --target package        # build/pelmox-scan_1.0_amd64.deb
#   docker build -t pelmox-scan:1.0 --build-arg DEB=build/pelmox-scan_1.0_amd64.deb .
#   docker run --rm -e PELMOX_WEBDRIVER_URL -v "$PWD:/reports" pelmox-scan:1.0 \
#       --json /reports/site.json --junit /reports/site.xml https://www.example.org/
#
# The Job's browsers are on a Selenium Grid (PELMOX_WEBDRIVER_URL), so the package goes
# in without its recommended local Chromium. For a local browser instead, install with
# the recommended packages and run the container with user namespaces allowed, which
# Chromium's sandbox needs (it is never turned off).
FROM debian:12-slim

ARG DEB=pelmox-scan_1.0_amd64.deb
COPY ${DEB} /tmp/pelmox-scan.deb
RUN apt-get update \
 && apt-get install -y --no-install-recommends /tmp/pelmox-scan.deb \
 && rm -rf /var/lib/apt/lists/* /tmp/pelmox-scan.deb \
 && useradd --create-home --uid 10001 --shell /usr/sbin/nologin scanner \
 && install -d -o scanner -g scanner /reports

USER scanner
WORKDIR /reports
ENTRYPOINT ["pelmox-scan"]
CMD ["--help"]

// The config file reader on arbitrary bytes: the input is written as the file that
// --config names, and read as both programs read it, with every scan flag and the
// options' own checks. Every input checks that
// - the file is taken, or refused with a ConfigError that names it ("{path}: ..." or
//   "{path}:{line}: ..."); nothing else is thrown;
// - a file taken prints (--print-config) as a file that is taken in its turn and prints
//   the same again: what one program prints, either program reads back as it was.

#include <stdlib.h>
#include <unistd.h>

#include <CLI/CLI.hpp>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "engine/scan_option_checks.h"
#include "flags/config_flags.h"
#include "flags/scan_flags.h"
#include "fuzz_check.h"
#include "types/scan_options.h"

namespace {

namespace fs = std::filesystem;

struct Folder {
    Folder()
    {
        std::string name = (fs::temp_directory_path() / "pelmox-config-fuzz-XXXXXX").string();
        FUZZ_CHECK(::mkdtemp(name.data()) != nullptr);
        path = name;
        // Only the file gives values: no flag comes from the environment.
        ::unsetenv("PELMOX_WEBDRIVER_URL");
    }
    ~Folder()
    {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    fs::path path;
};

const Folder& folder()
{
    static const Folder made;
    return made;
}

void write_file(const fs::path& path, std::string_view text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

// The flags in effect after reading `file` as the programs do; nothing when it is refused.
std::optional<std::string> read_config(const fs::path& file)
{
    CLI::App app{"fuzz"};
    pelmox::ScanOptions options;
    pelmox::add_scan_flags(app, options);
    pelmox::ConfigFlags config(app);
    const std::string path = file.string();
    const char* argv[] = {"fuzz", "--config", path.c_str()};
    app.parse(3, argv);
    try {
        config.apply([&options] { pelmox::check_scan_options(options); });
    } catch (const pelmox::ConfigError& e) {
        const std::string_view message = e.what();
        FUZZ_CHECK(message.starts_with(path + ":"));
        FUZZ_CHECK(message.size() > path.size() + 2);
        return std::nullopt;
    }
    return config.printed();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const fs::path file = folder().path / "scan.toml";
    write_file(file, std::string_view(reinterpret_cast<const char*>(data), size));
    const std::optional<std::string> printed = read_config(file);
    if (!printed) return 0;

    const fs::path again = folder().path / "printed.toml";
    write_file(again, *printed);
    const std::optional<std::string> reprinted = read_config(again);
    if (!reprinted) std::fprintf(stderr, "refused what was printed:\n%s\n", printed->c_str());
    FUZZ_CHECK(reprinted.has_value());
    FUZZ_CHECK(*reprinted == *printed);
    return 0;
}

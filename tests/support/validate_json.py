#!/usr/bin/env python3
"""Validates a JSON document against a JSON Schema (draft 2020-12) with python3-jsonschema.

Prints every error with where it is and exits with 1; exits with 0 when the document is
valid. Usage: validate_json.py SCHEMA DOCUMENT
"""
import json
import sys

import jsonschema


def main() -> int:
    with open(sys.argv[1], encoding="utf-8") as schema_file, open(sys.argv[2], encoding="utf-8") as document_file:
        schema = json.load(schema_file)
        document = json.load(document_file)
    jsonschema.Draft202012Validator.check_schema(schema)
    errors = sorted(jsonschema.Draft202012Validator(schema).iter_errors(document), key=lambda e: list(e.path))
    for error in errors:
        print("/".join(str(part) for part in error.path) or "(the document)", ":", error.message)
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())

"""Validates inspector JSON files against the schema; with --statuses
(comma-separated), also that the run's libraries have those, in order."""
import argparse
import json
import sys

import jsonschema

parser = argparse.ArgumentParser()
parser.add_argument("schema")
parser.add_argument("files", nargs="+")
parser.add_argument("--statuses")
args = parser.parse_args()
with open(args.schema) as f:
    schema = json.load(f)
jsonschema.Draft202012Validator.check_schema(schema)
validator = jsonschema.Draft202012Validator(schema)
failed = False
for path in args.files:
    try:
        with open(path, encoding="utf-8") as f:
            document = json.load(f)
    except ValueError as e:
        print(f"validate_json.py: {path}: not JSON: {e}", file=sys.stderr)
        failed = True
        continue
    for error in validator.iter_errors(document):
        where = "/".join(str(p) for p in error.absolute_path)
        print(f"validate_json.py: {path}: at /{where}: {error.message}", file=sys.stderr)
        failed = True
    if args.statuses is not None:
        got = [entry.get("status") for entry in document.get("libraries", [])]
        if got != args.statuses.split(","):
            print(f"validate_json.py: {path}: statuses {got}, not {args.statuses}", file=sys.stderr)
            failed = True
sys.exit(1 if failed else 0)

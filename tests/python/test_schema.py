"""Every output validates against docs/result.schema.json: the window's
RecognizedData.json (Windows-1251), the tool's records in each form, the
Python module's results; and the schema lists every warning code the service
can raise (docs/make-schema --check)."""
import json
import os
import subprocess
import sys

import pytest

import tescaro
from conftest import SEEDS, SOURCE, SPECIMEN, ZONE


def test_the_schema_is_current_with_the_warning_codes():
    done = subprocess.run([sys.executable, SOURCE / "docs" / "make-schema", "--check"], capture_output=True, text=True)
    assert done.returncode == 0, done.stderr


def test_the_schema_explains_every_code(schema):
    for definition in ("statusCode", "warningCode", "errorCode"):
        for entry in schema["$defs"][definition]["oneOf"]:
            assert entry["description"].strip(), entry


def tool(*arguments, stdin=None):
    return subprocess.run([os.environ["TESCARO_RECOGNIZE_TOOL"], *map(str, arguments)], input=stdin,
                          capture_output=True)


def test_the_tools_records_validate(validator, tmp_path):
    files = [SPECIMEN, SEEDS / "seed-two-pages.pdf", SEEDS / "seed-small.heic", "/nonexistent.png",
             os.fsdecode(os.path.join(os.fsencode(tmp_path), b"\xff.png"))]
    array = json.loads(tool("--save-zone", tmp_path / "zones", *files).stdout)
    lines = [json.loads(line) for line in tool("--format", "jsonl", "--pages", *files).stdout.splitlines()]
    text = tool("--mrz-text", "--format", "jsonl", "-", stdin=ZONE.replace("<52", "<53").encode()).stdout
    assert len(array) == 5 and len(lines) == 6
    for record in array + lines + [json.loads(text)]:
        validator(record, "record")
    assert {"result", "zone_image"} <= set(array[0]) and "error_code" in array[3] and "file_bytes" in array[4]


def test_the_python_results_validate(validator):
    for result in [tescaro.read(SPECIMEN), tescaro.read(SEEDS / "seed-two-pages.pdf"),
                   *tescaro.read(SEEDS / "seed-mono.tif", pages=True), tescaro.read_zone_text(ZONE),
                   tescaro.read_zone_text("P<UTO\nshort")]:
        validator(result)


def test_the_windows_export_validates(validator, tmp_path):
    """The window's own RecognizedData.json, from its end-to-end test."""
    done = subprocess.run([os.environ["TESCARO_E2E_TEST"], "--gtest_filter=*SpecimenGivesItsFieldsAndTheJsonFile*"],
                          env=dict(os.environ, TESCARO_EXPORT_COPY_DIR=str(tmp_path), LANG="C.UTF-8"),
                          capture_output=True, text=True)
    assert done.returncode == 0, done.stdout + done.stderr
    exports = list(tmp_path.glob("RecognizedData-*.json"))
    assert exports, "the end-to-end test wrote no export"
    for export in exports:
        data = export.read_bytes()
        result = json.loads(data.decode("cp1251"))
        validator(result)
        assert "machine_value" not in result["fields"][0], "the window's export stays as it was"

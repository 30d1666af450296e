"""What the module's and the schema's tests share: the tree's files, the
tool, and the schema."""
import json
import os
import pathlib

import pytest

SOURCE = pathlib.Path(os.environ.get("TESCARO_SOURCE_DIR", pathlib.Path(__file__).resolve().parents[2]))
SPECIMEN = SOURCE / "samples" / "RussianPassport.jpg"
SEEDS = SOURCE / "tests" / "sdk" / "fuzz-regressions"
ZONE = "PNRUSOBXEDKOVA<<EKATERINA<ALEKSEEVNA<<<<<<<<\n9814105576RUS6705086F<<<<<<<2120508981023<52\n"


@pytest.fixture(scope="session")
def schema():
    return json.loads((SOURCE / "docs" / "result.schema.json").read_text(encoding="utf-8"))


@pytest.fixture(scope="session")
def validator(schema):
    """validator(instance, "result" | "record") raises on an invalid one."""
    import jsonschema

    def validate(instance, definition="result"):
        jsonschema.Draft202012Validator(dict(schema, **{"$ref": f"#/$defs/{definition}"})).validate(instance)

    return validate

"""import tescaro: a file name, bytes, numpy arrays and PIL images read alike;
pages one by one; zone text; errors as Python exceptions with codes; threads
reading at once."""
import os
import shutil
import threading

import numpy
import pytest
from PIL import Image

import tescaro
from conftest import SEEDS, SPECIMEN, ZONE


def fields(result):
    return {field["key"]: field for field in result["fields"]}


def test_the_specimen_has_display_and_machine_values():
    result = tescaro.read(str(SPECIMEN))
    assert result["status"]["code"] == "Success"
    assert result["mrz"][0] == "PNRUSOBXEDKOVA<<EKATERINA<ALEKSEEVNA<<<<<<<<"
    by_key = fields(result)
    assert (by_key["birth_date"]["value"], by_key["birth_date"]["machine_value"]) == ("08.05.1967", "1967-05-08")
    assert (by_key["sex"]["value"], by_key["sex"]["machine_value"]) == ("Ж", "F")
    assert by_key["surname"]["machine_value"] == "ОБЪЕДКОВА"


@pytest.mark.parametrize("make_source", [
    lambda: SPECIMEN,  # os.PathLike
    lambda: os.fsencode(SPECIMEN).decode("utf-8"),
    lambda: SPECIMEN.read_bytes(),
    lambda: bytearray(SPECIMEN.read_bytes()),
    lambda: memoryview(SPECIMEN.read_bytes()),
    lambda: Image.open(SPECIMEN),
    lambda: Image.open(SPECIMEN).convert("L"),
    lambda: Image.open(SPECIMEN).convert("RGBA"),
    lambda: numpy.asarray(Image.open(SPECIMEN)),
    lambda: numpy.asarray(Image.open(SPECIMEN).convert("L")),
    lambda: numpy.asarray(Image.open(SPECIMEN))[::1, ::1, :3].copy(order="F"),  # not C-contiguous
], ids=["path", "str", "bytes", "bytearray", "memoryview", "pil-rgb", "pil-grey", "pil-rgba", "numpy-rgb",
        "numpy-grey", "numpy-fortran"])
def test_every_kind_of_source_reads_the_same_zone(make_source):
    result = tescaro.read(make_source())
    assert result["status"]["code"] == "Success"
    assert result["mrz"][1] == "9814105576RUS6705086F<<<<<<<2120508981023<52"


def test_a_name_that_is_not_utf8_opens(tmp_path):
    name = os.path.join(os.fsencode(tmp_path), b"\xef\xe0\xf1\xef\xee\xf0\xf2.jpg")  # Windows-1251
    shutil.copy(SPECIMEN, name)
    assert tescaro.read(os.fsdecode(name))["status"]["code"] == "Success"


def test_pages_one_by_one():
    two = SEEDS / "seed-two-pages.pdf"
    whole = tescaro.read(two)
    assert [w["code"] for w in whole["warnings"]] == ["Page"]
    pages = tescaro.read(two, pages=True)
    assert len(pages) == 2 and all(page["status"]["code"] == "ZoneNotFound" for page in pages)
    assert tescaro.read(SPECIMEN, pages=True)[0]["status"]["code"] == "Success"


def test_zone_text_is_decoded_and_checked():
    assert tescaro.read_zone_text(ZONE)["status"]["code"] == "Success"
    broken = ZONE.replace("<52", "<53")
    result = tescaro.read_zone_text(broken)
    assert result["status"]["code"] != "Success"
    assert "CheckDigitMismatch" in [w["code"] for w in result["warnings"]]
    with pytest.raises(TypeError):
        tescaro.read_zone_text(ZONE.encode())


@pytest.mark.parametrize("source, error, code, reason", [
    ("/nonexistent/page.jpg", tescaro.ImageNotFoundError, "FileNotFound", "Missing"),
    ("/", tescaro.ImageUnreadableError, "FileUnreadable", "IsFolder"),
    ("", tescaro.ImageRefusedError, "ImageRefused", "EmptyName"),
    (b"not an image at all", tescaro.ImageRefusedError, "ImageRefused", "NotAnImage"),
    (b"", tescaro.ImageRefusedError, "ImageRefused", "NotAnImage"),
    (lambda: SPECIMEN.read_bytes()[:5000], tescaro.ImageRefusedError, "ImageRefused", "Truncated"),
    (lambda: (SEEDS / "seed-header.gif").read_bytes(), tescaro.ImageRefusedError, "ImageRefused", "Unsupported"),
    (lambda: numpy.zeros((0, 10), numpy.uint8), tescaro.ImageRefusedError, "ImageRefused", "TooLarge"),
])
def test_unreadable_input_raises_a_clear_exception(source, error, code, reason):
    source = source() if callable(source) else source
    with pytest.raises(error) as raised:
        tescaro.read(source)
    assert raised.value.code == code and raised.value.reason == reason
    assert isinstance(raised.value, tescaro.ImageError) and isinstance(raised.value, tescaro.Error)
    assert raised.value.message  # the engine's own words
    if code == "FileNotFound":
        assert isinstance(raised.value, FileNotFoundError)


@pytest.mark.parametrize("source", [
    42, None, numpy.zeros((4, 4), numpy.float32), numpy.zeros((4, 4, 2), numpy.uint8),
    lambda: memoryview(SPECIMEN.read_bytes())[::-1],  # steps: the bytes are not one run
    lambda: memoryview(SPECIMEN.read_bytes())[::2],
])
def test_other_kinds_of_source_are_a_type_error(source):
    source = source() if callable(source) else source
    with pytest.raises(TypeError):
        tescaro.read(source)


def test_a_name_holding_a_nul_byte_is_a_value_error(tmp_path):
    """Cut at the NUL, the name would open another file: here one that reads."""
    shutil.copy(SPECIMEN, tmp_path / "a.jpg")
    for name in (str(tmp_path / "a.jpg") + "\0x", tmp_path / "a.jpg\0"):
        with pytest.raises(ValueError, match="null byte"):
            tescaro.read(name)


def test_the_gil_is_released_while_a_page_is_read():
    """While another thread reads pages, this one keeps running Python code."""
    data = SPECIMEN.read_bytes()
    tescaro.load()
    results = []
    reader = threading.Thread(target=lambda: results.extend(tescaro.read(data) for _ in range(10)))
    steps = 0
    reader.start()
    while reader.is_alive():
        steps += 1
    reader.join()
    assert len(results) == 10
    assert steps > 1000, f"only {steps} steps ran beside the readings: the GIL was held"


def test_threads_read_the_same_results():
    data = SPECIMEN.read_bytes()
    expected = tescaro.read(data)
    expected.pop("diagnostics")
    outcomes = [None] * 8

    def work(index):
        outcomes[index] = [tescaro.read(data) for _ in range(3)]

    threads = [threading.Thread(target=work, args=(i,)) for i in range(8)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    for outcome in outcomes:
        for result in outcome:
            result.pop("diagnostics")
            assert result == expected

"""Passport machine-readable zone recognition with the Tescaro engine.

    >>> import tescaro
    >>> result = tescaro.read("RussianPassport.jpg")
    >>> result["status"]["code"]
    'Success'
    >>> {f["key"]: f["machine_value"] for f in result["fields"]}["birth_date"]
    '1967-05-08'

A result is the service's JSON as Python data (dicts, lists, str, int, bool,
None), the same fields as ``tescaro-recognize`` writes under "result": see
result.schema.json in the package's documentation. Each field has its display
value ("value": dates ДД.ММ.ГГГГ, sex "М"/"Ж") and its "machine_value"
(ISO 8601 dates, ICAO sex codes M/F/X); "status" has a stable "code".

Reading releases the GIL while the page is loaded and recognised, so threads
read pages in parallel; the engine is loaded once, on the first reading (or by
``load()``), and shared by every thread.
"""

import os as _os

from . import _tescaro as _native

__all__ = [
    "read",
    "read_zone_text",
    "load",
    "Error",
    "EngineError",
    "ImageError",
    "ImageNotFoundError",
    "ImageUnreadableError",
    "ImageRefusedError",
]

__version__ = "@PROJECT_VERSION@"


class Error(Exception):
    """Base of the errors of this package. ``code`` is a stable machine code;
    ``message`` the engine's own words (Russian)."""

    code = "ServiceError"

    def __init__(self, message, reason=None):
        super().__init__(message)
        self.message = message
        self.reason = reason


class EngineError(Error):
    """The engine could not load its models (a font or a model is missing)."""


class ImageError(Error):
    """An image was refused. ``reason`` tells how: "EmptyName", "Missing",
    "IsFolder", "Unreadable", "NotAnImage", "Truncated", "TooLarge" or
    "Unsupported"."""


class ImageNotFoundError(ImageError, FileNotFoundError):
    """No file of that name (``code`` "FileNotFound")."""

    code = "FileNotFound"


class ImageUnreadableError(ImageError, OSError):
    """The file exists but cannot be read: a folder, no access, not a regular
    file (``code`` "FileUnreadable")."""

    code = "FileUnreadable"


class ImageRefusedError(ImageError, ValueError):
    """The contents are no image the engine takes: not an image, cut short or
    damaged, too large, another format (``code`` "ImageRefused")."""

    code = "ImageRefused"


_ERROR_BY_REASON = {
    "Missing": ImageNotFoundError,
    "IsFolder": ImageUnreadableError,
    "Unreadable": ImageUnreadableError,
}


def _results(outcome, json_loads):
    texts, reason, message = outcome
    if texts is None:
        error = _ERROR_BY_REASON.get(reason, ImageRefusedError)(message, reason)
        raise error
    return [json_loads(text) for text in texts]


def _native_call(function, *arguments):
    try:
        return function(*arguments)
    except RuntimeError as error:
        raise EngineError(str(error)) from None


def load():
    """Loads the engine's models now rather than at the first reading.
    Raises EngineError."""
    _native_call(_native.load)


def _pixels(source):
    """The pixel buffer of a numpy array or a PIL image, or None."""
    if hasattr(source, "__array_interface__") and not hasattr(source, "getbands"):
        return source
    if hasattr(source, "getbands") and hasattr(source, "tobytes"):  # a PIL image
        image = source if source.mode in ("L", "RGB", "RGBA") else source.convert("RGB")
        channels = {"L": 1, "RGB": 3, "RGBA": 4}[image.mode]
        width, height = image.size
        data = memoryview(image.tobytes())
        return data.cast("B", (height, width, channels)) if channels > 1 else data.cast("B", (height, width))
    if isinstance(source, memoryview) and source.ndim >= 2:
        return source
    return None


def read(source, *, pages=False):
    """Recognises the passport in `source` and returns the result.

    `source` is a file name (str or os.PathLike; any bytes a file name may
    hold, as os.fsencode gives them), the bytes of an image file in memory
    (bytes, bytearray, a one-dimensional contiguous memoryview), or pixels: a
    numpy array of dtype uint8 shaped (height, width) for grey or (height,
    width, 3 or 4) for RGB(A), or a PIL image.

    A file of several pages (TIFF, PDF) gives the result of the first page
    that holds a zone, with a "Page" warning naming it; with ``pages=True`` a
    list of one result a page instead (pixels are always one page).

    Raises ImageNotFoundError, ImageUnreadableError, ImageRefusedError (all
    ImageError), EngineError, TypeError for a source of another kind (or a
    memoryview with steps), ValueError for a file name holding a NUL byte,
    and MemoryError.
    """
    import json

    pixels = _pixels(source)
    if pixels is not None:
        results = _results(_native_call(_native.read_pixels, pixels), json.loads)
        return results if pages else results[0]
    if isinstance(source, (bytes, bytearray, memoryview)):
        results = _results(_native_call(_native.read_memory, source, pages), json.loads)
    elif isinstance(source, (str, _os.PathLike)):
        results = _results(_native_call(_native.read_file, _os.fsencode(source), pages), json.loads)
    else:
        raise TypeError(f"tescaro.read takes a file name, image bytes or pixels, not {type(source).__name__}")
    return results if pages else results[0]


def read_zone_text(text):
    """Decodes and checks a zone given as text (its lines, one a line; blank
    lines and surrounding blanks are ignored, lower case is taken as upper),
    as another reader produced it. Returns a result like read's, without image
    and zone geometry; nothing is repaired."""
    import json

    if not isinstance(text, str):
        raise TypeError("tescaro.read_zone_text takes the zone's lines as str")
    return json.loads(_native_call(_native.read_zone_text, text))

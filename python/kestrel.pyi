"""Shannon entropy of executables, in bits per byte (0.0 to 8.0)."""

import os
from types import TracebackType
from typing import Any, BinaryIO, Dict, ItemsView, Iterable, Iterator, KeysView, List, Literal, Mapping, NotRequired, Optional, Type, ValuesView, overload, TypedDict, Union

import numpy
import numpy.typing

__version__: str

_Path = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]
_Buffer = Any  # any object with the buffer protocol: bytes, bytearray, memoryview, numpy arrays
# What map() and statistics() also read: a path as str or os.PathLike (bytes there are data), or a binary file.
_Source = Union[str, "os.PathLike[str]", "os.PathLike[bytes]", BinaryIO]
_Integer = Any  # int, or any object with __index__

class Error(Exception):
    """Base of every error Kestrel raises."""
    status: Optional[str]
    path: Optional[str]
    record: Optional["Record"]  # the failed map's record; None for other failures

class ArgumentError(Error, ValueError):
    """An argument outside the limits the dialog and kestrel-cli accept."""

class RangeError(Error):
    """The block cannot be read: an end of it lies outside the mapped data."""

class OpenError(Error):
    """The file cannot be opened as a regular file."""

class NotFoundError(OpenError, FileNotFoundError):
    """The file does not exist: an OpenError and a FileNotFoundError."""

class FolderError(OpenError, IsADirectoryError):
    """The path names a folder: an OpenError and an IsADirectoryError."""

class AccessError(OpenError, PermissionError):
    """The file may not be read: an OpenError and a PermissionError."""

class ReadError(Error):
    """The file cannot be read completely (or holds 4 GiB or more)."""

class OutOfMemoryError(ReadError, MemoryError):
    """The file's map ran out of memory: a ReadError and a MemoryError."""

class FormatError(Error):
    """The file lacks the signature of the chosen or detected format."""

class TooShortError(Error):
    """Automatic detection found fewer than four bytes to look at."""

class Section(TypedDict):
    index: int
    name: str
    name_truncated: NotRequired[bool]  # present (True) when the name is cut at 1024 characters
    start: int
    size: int
    entropy: float

class DeepResult(TypedDict):
    address: int
    length: int
    entropy: float

class DeepScan(TypedDict):
    results: List[DeepResult]
    progress: List[int]

_Verdict = Literal["empty", "padding", "text", "code", "data", "encoded", "compressed", "random"]

class RegionStatistics(TypedDict):
    mean: float
    chi_square: float
    chi_square_p: float
    min_entropy: float
    expected_random_entropy: float
    random_entropy_sd: float
    sd_from_random: float
    most_common_share: float
    text_share: float
    base64_share: float
    hex_share: float
    distinct: int
    most_common: int
    monte_carlo_pi: Optional[float]  # None below six bytes
    pi_error: Optional[float]  # percent
    serial_correlation: Optional[float]  # None when every byte is the same
    index_of_coincidence: Optional[List[float]]  # shifts 1 to 32; None for no bytes

class Segment(TypedDict):
    start: int
    end: int
    entropy: float
    verdict: _Verdict

class BufferStatistics(TypedDict):
    entropy: float
    verdict: _Verdict
    reasons: List[str]
    statistics: RegionStatistics
    segments: NotRequired[List[Segment]]  # present with segments=True

class File:
    """A file opened by kestrel.open(); a context manager that closes it."""

    @property
    def path(self) -> str: ...
    @property
    def type(self) -> Literal["PE", "ELF", "BIN"]: ...
    @property
    def sections(self) -> List[Section]: ...
    @property
    def closed(self) -> bool: ...
    def calc(self, address: _Integer, length: _Integer) -> float: ...
    def draw(
        self, address: _Integer, length: _Integer, chunk: _Integer, step: _Integer
    ) -> Union[numpy.typing.NDArray[numpy.uint8], List[List[int]]]: ...
    def deep(
        self,
        address: _Integer,
        length: _Integer,
        chunk: _Integer,
        step: _Integer,
        threshold: float,
        threads: _Integer = 0,
    ) -> DeepScan: ...
    def close(self) -> None: ...
    def __enter__(self) -> "File": ...
    def __exit__(
        self,
        exc_type: Optional[Type[BaseException]],
        exc: Optional[BaseException],
        traceback: Optional[TracebackType],
    ) -> None: ...

class Fields(Dict[str, Any]):
    """One JSON object of a map record: a read-only dict whose keys are also its attributes."""
    def __getattr__(self, name: str) -> Any: ...

class Record(Mapping[str, Any]):
    """A map record: kestrel-cli map --json's record, its fields attributes all the way down."""
    def to_dict(self) -> Dict[str, Any]: ...
    def to_json(self) -> str: ...
    def keys(self) -> KeysView[str]: ...
    def values(self) -> ValuesView[Any]: ...
    def items(self) -> ItemsView[str, Any]: ...
    def get(self, key: str, default: Any = None) -> Any: ...
    def __getattr__(self, name: str) -> Any: ...
    def __getitem__(self, key: str) -> Any: ...
    def __iter__(self) -> Iterator[str]: ...
    def __len__(self) -> int: ...

class MapIterator(Iterator[Record]):
    """The records of kestrel.map_many(), in path order."""
    def __iter__(self) -> "MapIterator": ...
    def __next__(self) -> Record: ...

def entropy(data: _Buffer) -> float: ...
def statistics(data: Union[_Buffer, _Source], *, segments: bool = False) -> BufferStatistics: ...
def map(path: Union[_Buffer, _Source]) -> Record: ...
def map_json(path: _Path, *, record_path: Optional[_Path] = None) -> str: ...
def map_many(paths: Iterable[_Path], jobs: _Integer = 0) -> MapIterator: ...
def walk(
    paths: _Path | Iterable[_Path], recursive: bool = True, follow: bool = False, jobs: _Integer = 0
) -> MapIterator: ...
@overload
def write(records: Iterable[Union[Record, Mapping[str, Any]]], format: Literal["json", "csv", "text", "html"], file: None = None) -> str: ...
@overload
def write(records: Iterable[Union[Record, Mapping[str, Any]]], format: Literal["json", "csv", "text", "html"], file: Any) -> None: ...
def open(path: _Path, mode: Literal["auto", "binary", "pe", "elf"] = "auto") -> File: ...

"""The writer of a bootstrapper's file: the stub's bytes, a resource section of our own
appended as its last section, the package streamed into it at a page-aligned file offset (its
digest and the image checksum folded over the same pass), then the time stamp and checksum."""
import os
import queue
import struct
import sys
import threading

from . import package_digest, profile, stopping
from .refusal import Refused

IMAGE_FILE_HEADER = struct.Struct("<HHIIIHH")
IMAGE_SECTION_HEADER = struct.Struct("<8sIIIIIIHHI")
IMAGE_DATA_DIRECTORY = struct.Struct("<II")
IMAGE_RESOURCE_DIRECTORY = struct.Struct("<IIHHHH")
IMAGE_RESOURCE_DIRECTORY_ENTRY = struct.Struct("<II")
IMAGE_RESOURCE_DATA_ENTRY = struct.Struct("<IIII")
PE32_MAGIC, I386 = 0x10B, 0x14C
# Offsets inside the PE32 optional header.
SIZE_OF_INITIALIZED_DATA, SECTION_ALIGNMENT, FILE_ALIGNMENT = 8, 32, 36
SIZE_OF_IMAGE, SIZE_OF_HEADERS, CHECKSUM, DATA_DIRECTORIES = 56, 60, 64, 96
RESOURCE_DIRECTORY, SECURITY_DIRECTORY = 2, 4
# Initialised data, readable, not writable: a writable section would be charged to the commit
# of every process that maps the image, and the package with it.
RESOURCE_SECTION_FLAGS = 0x40000040
SUBDIRECTORY, NAMED = 0x80000000, 0x80000000
# Wine maps a section from the file only when its file offset is page-aligned; otherwise it
# reads the whole package into private memory at load.
PAGE = 4096
COPY_CHUNK = 1024 * 1024
# Pieces the copy may run ahead of the word sum; each costs COPY_CHUNK bytes of memory.
PIECES_AHEAD = 8
# How long the word sum may hold the interpreter lock once the copy asks for it back.
SWITCH_INTERVAL = 0.00002
# What is written goes on to the disk in steps of this many bytes while the copy goes on.
FLUSH_STEP = 16 * 1024 * 1024


def align(value, step):
    return -(-value // step) * step


class Stub:
    """The stub's headers, as the writer needs them; Refused unless it is a PE32 program of
    the kind carrier links, without resources, signature or data behind its sections."""

    def __init__(self, path, data):
        try:
            self.read(path, data)
        except struct.error:
            raise Refused(f"{path} is not a carrier stub: its headers are cut short") from None

    def read(self, path, data):
        def refuse(reason):
            raise Refused(f"{path} is not a carrier stub: {reason}")
        if data[:2] != b"MZ" or len(data) < 0x40:
            refuse("no MZ header")
        self.pe = struct.unpack_from("<I", data, 0x3C)[0]
        if data[self.pe:self.pe + 4] != b"PE\0\0":
            refuse("no PE header")
        machine, self.sections, _, _, _, optional_size, _ = IMAGE_FILE_HEADER.unpack_from(data, self.pe + 4)
        self.optional = self.pe + 24
        if machine != I386 or struct.unpack_from("<H", data, self.optional)[0] != PE32_MAGIC:
            refuse("not a 32-bit program")
        self.table = self.optional + optional_size
        headers = [IMAGE_SECTION_HEADER.unpack_from(data, self.table + 40 * i) for i in range(self.sections)]
        self.section_alignment, self.file_alignment = (self.field(data, SECTION_ALIGNMENT),
                                                       self.field(data, FILE_ALIGNMENT))
        raw_ends = [h[4] + h[3] for h in headers if h[3]]
        first_raw = min([h[4] for h in headers if h[3]] or [len(data)])
        if self.table + 40 * (self.sections + 1) > min(self.field(data, SIZE_OF_HEADERS), first_raw):
            refuse("no room for one more section header")
        for index in (RESOURCE_DIRECTORY, SECURITY_DIRECTORY):
            if self.directory(data, index)[1]:
                refuse("it carries resources or a signature already")
        if max(raw_ends + [0]) != len(data):
            refuse("data lies behind its last section")
        self.virtual_end = max([self.field(data, SIZE_OF_IMAGE)] + [h[2] + max(h[1], h[3]) for h in headers])

    def field(self, data, offset):
        return struct.unpack_from("<I", data, self.optional + offset)[0]

    def directory(self, data, index):
        return IMAGE_DATA_DIRECTORY.unpack_from(data, self.optional + DATA_DIRECTORIES + 8 * index)


def resource_key(kind):
    """Named entries come first, in the order of their upper-case names; then ids, ascending."""
    return (0, kind.upper()) if isinstance(kind, str) else (1, kind)


def resource_tree(entries, rva, package_size):
    """The resource section's bytes up to the package, and the package's offset in it.

    entries: [(type, id, bytes)] in the profile's one language, or [(type, id, bytes,
    language)]; the package, when package_size is not None, is the last entry of type
    PACKAGE_RESOURCE_TYPE, its bytes None (streamed after). places: {(type, id, language):
    offset of its bytes}."""
    kinds = {}
    for kind, name, data, *language in entries:
        names = kinds.setdefault(kind, {})
        names.setdefault(name, []).append((language[0] if language else profile.RESOURCE_LANGUAGE, data))
    order = sorted(kinds, key=resource_key)
    named = {kind: sorted(kinds[kind], key=resource_key) for kind in order}
    every = [(kind, name, language, data) for kind in order for name in named[kind]
             for language, data in sorted(kinds[kind][name], key=lambda pair: pair[0])]
    # The tables first (root, one per type, one per name), then the data entries, the names,
    # and the data, each at an 8-byte boundary.
    table_size = lambda count: IMAGE_RESOURCE_DIRECTORY.size + count * IMAGE_RESOURCE_DIRECTORY_ENTRY.size
    offset = table_size(len(order))
    type_tables, name_tables = {}, {}
    for kind in order:
        type_tables[kind] = offset
        offset += table_size(len(named[kind]))
    for kind in order:
        for name in named[kind]:
            name_tables[kind, name] = offset
            offset += table_size(len(kinds[kind][name]))
    data_entries = {}
    for kind, name, language, _ in every:
        data_entries[kind, name, language] = offset
        offset += IMAGE_RESOURCE_DATA_ENTRY.size
    strings = {}
    for kind in order:
        if isinstance(kind, str):
            strings[kind] = offset
            offset += 2 + 2 * len(kind)
    places = {}
    for kind, name, language, data in every:
        if data is not None:
            offset = align(offset, 8)
            places[kind, name, language] = offset
            offset += len(data)
    if package_size is not None:
        offset = align(offset, PAGE)
        places[next((k, n, l) for k, n, l, d in every if d is None)] = offset
    section = bytearray(offset)

    def table(at, children):
        named_count = sum(isinstance(key, str) for key, _ in children)
        IMAGE_RESOURCE_DIRECTORY.pack_into(section, at, 0, 0, 0, 0, named_count, len(children) - named_count)
        for index, (key, target) in enumerate(children):
            name = NAMED | strings[key] if isinstance(key, str) else key
            IMAGE_RESOURCE_DIRECTORY_ENTRY.pack_into(section, at + IMAGE_RESOURCE_DIRECTORY.size + 8 * index,
                                                     name, target)

    table(0, [(kind, SUBDIRECTORY | type_tables[kind]) for kind in order])
    for kind in order:
        table(type_tables[kind], [(name, SUBDIRECTORY | name_tables[kind, name]) for name in named[kind]])
        for name in named[kind]:
            table(name_tables[kind, name], [(language, data_entries[kind, name, language])
                                            for language, _ in sorted(kinds[kind][name], key=lambda pair: pair[0])])
    for kind, name, language, data in every:
        key = kind, name, language
        IMAGE_RESOURCE_DATA_ENTRY.pack_into(section, data_entries[key], rva + places[key],
                                            package_size if data is None else len(data), 0, 0)
        if data is not None:
            section[places[key]:places[key] + len(data)] = data
    for kind, at in strings.items():
        # Stored in capitals: FindResourceW looks a name up in capitals.
        section[at:at + 2 + 2 * len(kind)] = struct.pack("<H", len(kind)) + kind.upper().encode("utf-16-le")
    package_offset = len(section) if package_size is not None else None
    return section, package_offset, places


def word_sum(data):
    """The sum of data's 16-bit little-endian words mod 0xFFFF (data starts at an even file
    offset): 0x10000 = 1 mod 0xFFFF, so that is data read as one number, mod 0xFFFF. Taken
    over pieces, since int.from_bytes is quick and a long division by 0xFFFF is not."""
    view = memoryview(data)
    return sum(int.from_bytes(view[i:i + 65536], "little") for i in range(0, len(view), 65536)) % 0xFFFF


class Beside:
    """A thread of its own beside the copy that does work(item) for each item given to it, until
    the copy ends. Its first error is kept and raised again on the copy's thread by check();
    it keeps taking items after one, so that the copy never waits on a full queue."""

    def __init__(self, work, ahead):
        self.work, self.items, self.error = work, queue.Queue(ahead), None
        self.thread = threading.Thread(target=self.run, daemon=True)

    def run(self):
        for item in iter(self.items.get, None):
            if self.error is None:
                try:
                    self.work(item)
                except BaseException as error:
                    self.error = error

    def give(self, item):
        self.items.put(item)

    def nudge(self):
        """Asks for work(True) once more, unless it is asked for already."""
        try:
            self.items.put_nowait(True)
        except queue.Full:
            pass

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *failure):
        self.items.put(None)
        self.thread.join()

    def check(self):
        if self.error is not None:
            raise self.error


def copy_package(source, out, size):
    """Copies size bytes from source to out; (Adler-32, word sum) of what was copied.

    The word sum holds the interpreter lock; reading, the digest, writing and fsync let it go.
    So the sum is taken on a thread of its own, which hands the lock back soon after each of
    the copy's calls returns, and a third thread takes what is written on to the disk as the
    copy goes, so the final fsync waits for the last step only. An error of the write through
    is raised here: once reported, the final fsync would not report it again."""
    digest, copied, flushed, words = 1, 0, 0, [0]

    def add(piece):
        words[0] += word_sum(piece)

    interval = sys.getswitchinterval()
    sys.setswitchinterval(SWITCH_INTERVAL)
    try:
        # The threads' queues and locks are not for a signal to break into.
        with stopping.held(), Beside(add, PIECES_AHEAD) as summer, \
                Beside(lambda _: os.fsync(out.fileno()), 1) as flusher:
            while True:
                chunk = source.read(COPY_CHUNK)
                stopping.check()
                if not chunk:
                    break
                copied += len(chunk)
                summer.give(chunk)
                digest = package_digest.adler32(chunk, digest)
                out.write(chunk)
                if copied - flushed >= FLUSH_STEP:
                    flusher.nudge()
                    flushed = copied
    finally:
        sys.setswitchinterval(interval)
    summer.check()
    flusher.check()
    if copied != size:
        raise Refused(f"the installer changed while it was copied ({copied} bytes, not {size})")
    return digest, words[0] % 0xFFFF


def write_image(stub_path, stub_data, entries, package_type, package_source, package_size, out, time_stamp):
    """Writes the bootstrapper to out (a file open for writing, at its start): the stub with
    entries as its resources and, when package_source is not None, the package (an open file
    of package_size bytes) and its digest as resources 137 and 138 of package_type."""
    stub = Stub(stub_path, stub_data)
    image = bytearray(stub_data)
    file_offset = align(len(image), PAGE)
    rva = align(stub.virtual_end, stub.section_alignment)
    carries = package_source is not None
    if carries:
        entries = entries + [(package_type, profile.PACKAGE_DIGEST_ID, bytes(4)),
                             (package_type, profile.PACKAGE_RESOURCE_ID, None)]
    section, package_offset, places = resource_tree(entries, rva, package_size if carries else None)
    image += bytes(file_offset - len(image))
    head_length = len(image) + len(section)
    virtual_size = len(section) + (package_size if carries else 0)
    raw_size = align(virtual_size, stub.file_alignment)
    out.write(image)
    out.write(section)
    words = 0
    if carries:
        digest, words = copy_package(package_source, out, package_size)
        digest_at = places[package_type, profile.PACKAGE_DIGEST_ID, profile.RESOURCE_LANGUAGE]
        section[digest_at:digest_at + 4] = package_digest.as_resource(digest)
    out.write(bytes(raw_size - virtual_size))
    # The headers: the new section, the resource directory, the sizes, the time stamp.
    IMAGE_SECTION_HEADER.pack_into(image, stub.table + 40 * stub.sections, b".rsrc", virtual_size, rva,
                                   raw_size, file_offset, 0, 0, 0, 0, RESOURCE_SECTION_FLAGS)
    struct.pack_into("<H", image, stub.pe + 6, stub.sections + 1)
    struct.pack_into("<I", image, stub.pe + 8, time_stamp)
    optional = stub.optional
    IMAGE_DATA_DIRECTORY.pack_into(image, optional + DATA_DIRECTORIES + 8 * RESOURCE_DIRECTORY, rva, virtual_size)
    struct.pack_into("<I", image, optional + SIZE_OF_IMAGE, align(rva + virtual_size, stub.section_alignment))
    struct.pack_into("<I", image, optional + SIZE_OF_INITIALIZED_DATA,
                     stub.field(image, SIZE_OF_INITIALIZED_DATA) + raw_size)
    struct.pack_into("<I", image, optional + CHECKSUM, 0)
    head = image + section
    assert len(head) == head_length
    # The image checksum: the one's-complement sum of the file's 16-bit words, plus its length.
    total = (word_sum(head) + words) % 0xFFFF or 0xFFFF
    struct.pack_into("<I", head, optional + CHECKSUM, total + file_offset + raw_size)
    out.seek(0)
    out.write(head)
    return file_offset + raw_size

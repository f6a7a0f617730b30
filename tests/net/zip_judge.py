#!/usr/bin/env python3
# Independent judge of the driver's ZIP archives. Usage: zip_judge.py ARCHIVE HEXNAME=FILE...
# Checks with Python's zipfile that the archive holds exactly these entries in this order
# (names given as hex bytes), stored, with the files' sizes, CRC-32 and bytes, no flags and
# a zero date; exits 1 with the first difference.
import binascii
import sys
import zipfile
import zlib

archive, pairs = sys.argv[1], sys.argv[2:]
expected = []
for pair in pairs:
    hex_name, path = pair.split("=", 1)
    with open(path, "rb") as f:
        expected.append((binascii.unhexlify(hex_name), f.read()))


def fail(text):
    print(text)
    sys.exit(1)


with zipfile.ZipFile(archive) as zf:
    infos = zf.infolist()
    if len(infos) != len(expected):
        fail("entries: %d, expected %d" % (len(infos), len(expected)))
    bad = zf.testzip()
    if bad is not None:
        fail("CRC mismatch in " + bad)
    for info, (name, data) in zip(infos, expected):
        # Without the UTF-8 flag zipfile decodes names as code page 437.
        raw_name = info.filename.encode("cp437")
        if raw_name != name:
            fail("name %r, expected %r" % (raw_name, name))
        if info.compress_type != zipfile.ZIP_STORED:
            fail("method %d" % info.compress_type)
        if info.flag_bits != 0:
            fail("flags %d" % info.flag_bits)
        if info.date_time != (1980, 0, 0, 0, 0, 0):
            fail("date %r" % (info.date_time,))
        if info.file_size != len(data) or info.compress_size != len(data):
            fail("%r: size %d/%d, expected %d" % (name, info.file_size, info.compress_size, len(data)))
        if info.CRC != zlib.crc32(data):
            fail("%r: CRC %08x, expected %08x" % (name, info.CRC, zlib.crc32(data)))
        with zf.open(info) as entry:
            if entry.read() != data:
                fail("%r: contents differ" % name)
print("OK")

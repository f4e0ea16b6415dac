#!/usr/bin/env python3
"""Writes the seed inputs of the fuzz targets into corpus/<target>/, from the
cases of the unit tests, encoded as fuzz_input.h reads them. Run it again
after changing the rows; files are named by their content, so nothing is
written twice and findings saved beside them stay."""
import hashlib
import pathlib

HERE = pathlib.Path(__file__).resolve().parent

LINE2 = [b"fw.example.com", b"jdoe", b"s3cret"]
LINE4 = [b"s3cret", b"jdoe"]

FORMAT = [
    (b"connect now", LINE2), (b"100%% sure %%s", LINE2), (b"%s %s %s", LINE2), (b"%S-%s", LINE2),
    (b"%1:s %0:s", LINE4), (b"%1:s %s", LINE2), (b"%2:s %0:s %s", LINE2), (b"%5:1:s", LINE2),
    (b"%:s", LINE2), (b"[%8s]", LINE4), (b"[%-8s]", LINE4), (b"[%07s]", LINE4), (b"[%.3s]", LINE4),
    (b"[%.s]", LINE4), (b"[%6.2s]", LINE4), (b"[%-1:6s]", LINE4), (b"[%1:-6s]", LINE4),
    (b"[%4294967295s]", LINE4), (b"[%.4294967295s]", LINE4), (b"[%*s]", LINE4), (b"[%.*s]", LINE4),
    (b"[%*.*s]", LINE2), (b"[%3s][%s]", [b"", b""]), (b"%s", [b"50%s \"q\" 'x'"]), (b"abc%", LINE2),
    (b"abc%5", LINE2), (b"abc%-", LINE2), (b"abc%1:", LINE2), (b"abc%.", LINE2), (b"abc%3.2", LINE2),
    (b"abc%*", LINE2), (b"\x1a", LINE2), (b"%s %s %s %s", LINE2), (b"%2:s", LINE4),
    (b"%4294967295:s", LINE4), (b"%d", LINE2), (b"%-5.3q", LINE2), (b"%5:q", LINE2), (b"%*.*d", LINE2),
    (b"%*.*.s", LINE2), (b"%*.*s", LINE4), (b"%1:*s", LINE4), (b"%--5s", LINE2),
    (b"%" + b"0" * 40 + b"d", LINE2), (b"%" + b"0" * 29 + b"\xc3\xa9d", LINE2), (b"%\xc3\xa9", LINE2),
    (b"%s\0%s", LINE4),
]

TEMPLATES = [
    b"1\r\n2\r\n3\r\n4\r\n", b"1\n2\n3\n4\n5\n", b"1\n2\n3\n4\nlast", b"a\rb\n2\n3\n4\nx\ry\rz\n",
    b"1\r\r\n2\n3\n4\n", b"1\r\n2\r\n", b"1\r\n2", b"", b"1\n2\n3\n4\n5\n\n", b"1\n2\n3\n4\n\x1arest\nmore\n",
    b"1\n2\n3\n4\n5\n\x1a\n6\n", b"\x1a\n\x1a\n\x1a\n\x1a\n", b"1\n2\n3\n4\na\x1a b\n",
    b"\xef\xbb\xbf1\n2\n3\n4\na\0b\n", b"1\n2\n3\n4\n" + b"x" * 3000 + b"\n",
    b"@echo off\nvpnclient connect %s user %s pwd %s\r\nrem %s\nset CRED=%1:s/%0:s\ndel \"%~f0\"\r\n",
    b"1\n%d\n3\n4\n", b"1\n%s %s %s %s\n3\n4\n", b"1\n2\n3\n%2:s\n5\n",
]

PROFILES = [
    (b"[user]\njdoe=secret\n", b"user", b"jdoe"),
    (b"[Options]\r\nFWsite=fw\r\nskript=t.tpl\r\n", b"Options", b"skript"),
    (b"[user]\rjdoe=cr\r", b"user", b"jdoe"), (b"[user]\njdoe=last", b"user", b"jdoe"),
    (b"[USER]\nJDoe=x\n", b"user", b"jdoe"),
    (b"  [user]  \r\n \t jdoe \t=   two  words \t \r\n", b"user", b"jdoe"),
    (b"[user]\njdoe=x\n", b" user ", b"\tjdoe "), (b"[user]\njdoe=\"  quoted  \"\n", b"user", b"jdoe"),
    (b"[user]\njdoe='x'\n", b"user", b"jdoe"), (b"[user]\njdoe=\"x'\n", b"user", b"jdoe"),
    (b"[user]\njdoe=\"\n", b"user", b"jdoe"), (b"[user]\njdoe=\"\"\n", b"user", b"jdoe"),
    (b"[user]\njdoe=\"a\"b\"\n", b"user", b"jdoe"), (b"[user]\njdoe=1\njdoe=2\n", b"user", b"jdoe"),
    (b"[user]\nother=1\n[user]\njdoe=2\n", b"user", b"jdoe"), (b"[user]\njdoe\njdoe=later\n", b"user", b"jdoe"),
    (b"[user]\n;jdoe=commented\njdoe=real\n", b"user", b"jdoe"), (b";[user]\n[Options]\njdoe=x\n", b"user", b"jdoe"),
    (b"jdoe=x\n[user]\n", b"user", b"jdoe"), (b"[user\njdoe=x\n", b"user", b"jdoe"),
    (b"[user] trailing\njdoe=x\n", b"user", b"jdoe"), (b"[ user ]\njdoe=x\n", b"user", b"jdoe"),
    (b"[user]\njdoe=a=b\n", b"user", b"jdoe"), (b"[user]\njdoe=ab\0cd\n", b"user", b"jdoe"),
    (b"[user]\njdoe=a\rb\n", b"user", b"jdoe"), (b"[user]\njdoe=x\x1a\n", b"user", b"jdoe"),
    (b"[user]\njdoe=\xc3\xa4\xaa\xff\xe9\n", b"user", b"jdoe"), (b"\xef\xbb\xbf[user]\njdoe=x\n", b"user", b"jdoe"),
    (b"[user]\n=x\n", b"user", b""),
    (b"jdoe=x\n[user]\njdoe=y\n", b"", b"jdoe"), (b"[user]\nanna=a\n[]\njdoe=x\n", b"", b"jdoe"),
    (b"\xff\xfe" + "[user]\r\njdoe= x\u00e4 \r\n".encode("utf-16-le"), b"user", b"jdoe"),
    (b"\xff\xfe" + "[user]\rjdoe='\U0001F600'\r".encode("utf-16-le") + b"\x3d\xd8z", b"user", b"jdoe"),
]


def counted(piece):
    assert len(piece) < 256
    return bytes([len(piece)]) + piece


def save(target, data):
    folder = HERE / "corpus" / target
    folder.mkdir(parents=True, exist_ok=True)
    (folder / ("seed-" + hashlib.sha1(data).hexdigest()[:16])).write_bytes(data)


for line, args in FORMAT:
    save("format", bytes([len(args)]) + b"".join(counted(a) for a in args) + line)
for template in TEMPLATES:
    for chunk in (0, 1, 3):
        save("line_reader", bytes([chunk]) + template)
for file, section, key in PROFILES:
    save("profile", b"\0" + counted(section) + counted(key) + file)
    # The same with buffers of 1 to 4 bytes, where quoted values are cut.
    for size in (1, 2, 4):
        save("profile", bytes([128 + size]) + counted(section) + counted(key) + file)

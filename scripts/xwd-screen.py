#!/usr/bin/env python3
# SPDX-FileCopyrightText: The Vemparisto developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""Reads an Xvfb frame buffer (XWD, 24-bit colour in 32-bit pixels) and says whether something
has been drawn on it: exit 0 when the screen shows many shades (text, controls), 1 while it is a
plain background. With a second argument, a drawn screen is also saved there as a PNG."""
import struct
import sys
import zlib

MIN_SHADES = 64


def read_screen(path):
    with open(path, 'rb') as f:
        data = f.read()
    fields = struct.unpack('>25I', data[:100])
    header_size, width, height = fields[0], fields[4], fields[5]
    byte_order, bits_per_pixel, bytes_per_line, ncolors = fields[7], fields[11], fields[12], fields[19]
    if bits_per_pixel != 32:
        sys.exit(f'unexpected {bits_per_pixel} bits per pixel')
    start = header_size + ncolors * 12
    rows = []
    for y in range(height):
        line = data[start + y * bytes_per_line: start + y * bytes_per_line + width * 4]
        if byte_order == 0:  # least significant byte first: B G R X
            rgb = bytearray(width * 3)
            rgb[0::3], rgb[1::3], rgb[2::3] = line[2::4], line[1::4], line[0::4]
        else:  # X R G B
            rgb = bytearray(width * 3)
            rgb[0::3], rgb[1::3], rgb[2::3] = line[1::4], line[2::4], line[3::4]
        rows.append(bytes(rgb))
    return width, height, rows


def shades(rows):
    seen = set()
    for row in rows[::8]:
        for x in range(0, len(row), 3 * 3):
            seen.add(row[x:x + 3])
            if len(seen) >= MIN_SHADES:
                return len(seen)
    return len(seen)


def write_png(path, width, height, rows):
    def chunk(kind, body):
        return struct.pack('>I', len(body)) + kind + body + struct.pack('>I', zlib.crc32(kind + body))
    raw = b''.join(b'\0' + row for row in rows)
    with open(path, 'wb') as f:
        f.write(b'\x89PNG\r\n\x1a\n')
        f.write(chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 2, 0, 0, 0)))
        f.write(chunk(b'IDAT', zlib.compress(raw, 6)))
        f.write(chunk(b'IEND', b''))


def main():
    try:
        width, height, rows = read_screen(sys.argv[1])
    except (OSError, struct.error):
        return 1  # not written yet
    if shades(rows) < MIN_SHADES:
        return 1
    if len(sys.argv) > 2:
        write_png(sys.argv[2], width, height, rows)
    return 0


if __name__ == '__main__':
    sys.exit(main())

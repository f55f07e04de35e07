"""Python's strict UTF-8 decoder as the oracle of the UTF-8 to UTF-16 conversion.
Reads one hex string per line; prints ERR or the UTF-16LE code units in hex."""
import sys

for line in open(sys.argv[1]):
    data = bytes.fromhex(line.strip())
    try:
        print(data.decode("utf-8", errors="strict").encode("utf-16-le").hex())
    except UnicodeDecodeError:
        print("ERR")

#pragma once
// Checking IPTC datasets held in memory: the structure the loader's check
// holds them to, and the decoding process before it sends them.

#include <cstddef>

// True when the bytes are IPTC datasets one after the other, each a tag
// marker (0x1C), its record and dataset numbers and its length (two bytes,
// or an extended length of up to four) with all its data within the bytes,
// nothing after the last but zero bytes, and a dataset that Exiv2's table of
// datasets holds as not repeatable given once at most. `datasets`, when given, is told how many datasets were
// read. The work is linear in the bytes, the memory fixed (8 KB), and
// nothing is thrown: when that memory is refused, the answer is false.
bool gIptcStructureSound(const unsigned char* bytes, size_t size, size_t* datasets = nullptr);

// When the bytes are IPTC datasets as gIptcStructureSound takes them but
// for the last, which runs past the bytes: the bytes of the whole datasets
// before it. 0 otherwise.
size_t gIptcBeforeCutLastDataset(const unsigned char* bytes, size_t size);

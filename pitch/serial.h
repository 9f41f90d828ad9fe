#pragma once
// The servo's serial line on the POSIX terminal interface. Message thread only.

#include <cstddef>
#include <cstdint>

// Opens `path` raw at `baud` (8N1, no flow control, reads return at once with
// what there is, or after 2 s): the descriptor, or -1 after printing why.
int serialport_init(const char* path, int baud);
// 0 when the byte was written, -1 otherwise.
int serialport_writebyte(int fd, uint8_t b);
// 0 when every byte of the zero-terminated text was written, -1 otherwise.
int serialport_write(int fd, const char* s);
// Reads byte by byte into buf until `until` has been stored, then ends buf
// with a zero byte: 0. Stops with -1 at a read error, when buf (of `size`
// bytes, the zero included) is full, or after `timeout_ms` without the
// terminating byte; buf then holds what came, zero-terminated.
int serialport_read_until(int fd, char* buf, size_t size, char until, int timeout_ms = 2000);

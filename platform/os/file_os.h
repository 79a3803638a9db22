// Operating-system part of reading the files the toolkit loads at start-up
// (the layout, the bitmaps): only a regular file is read, and nothing in
// place of one (a FIFO, a device, a directory) can make the reading block.
#pragma once

#include <QByteArray>
#include <QString>

namespace fileos {

// Reads the whole file at path into data when it is a regular file of at most
// maxBytes bytes. Otherwise returns false and says why in error (a few words,
// without the path).
bool ReadRegularFile(const QString& path, qint64 maxBytes, QByteArray& data, QString& error);

// Opens path for writing a log that must never make its writer wait: the
// file is created or emptied; a FIFO without a reader is refused at once
// instead of waiting for one, and writes to a FIFO or pipe do not block.
// Returns a descriptor, or -1 with the reason in error.
int OpenLogForWriting(const QString& path, QString& error);
// Writes what the file takes now without waiting. Returns the count
// written, 0 when a pipe's reader is behind, or -1 with the reason in
// error when the file failed (a full disk, a reader gone).
long long WriteSomeToLog(int fd, const char* bytes, long long count, QString& error);
void CloseLog(int fd);

// Makes the system write what the descriptor's file holds to the disk.
bool SyncToDisk(int fd, QString& error);
// Whether a process with this id runs now.
bool ProcessRunning(long long pid);

} // namespace fileos

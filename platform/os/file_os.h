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

} // namespace fileos

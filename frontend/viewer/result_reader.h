#pragma once
// Reading a result file of the engine as the viewer reads it.

#include <QString>
#include <QStringList>

#include "record/result_file.h"
#include "shell/module1.h"
#include "viewer/conversion_factors.h"

namespace tessaray {

inline constexpr int kHeaderLines = 11;
inline constexpr int kFieldsPerRow = 20;
// A result file has at most 311 lines of about 230 bytes; anything far larger
// cannot be one and is refused before it is read into memory.
inline constexpr qint64 kResultFileLimit = 4 * 1024 * 1024;

struct ResultReadOutcome {
    bool ok = false;
    QStringList headerLines;    // lines 1..11 as text (filled only on success)
    SpectraConversionFactors factors;  // both forms (meaningful only on success)
    corvane::ResultFile file;   // the file as read, bins beyond the last row zero (filled only on success)
};

// Reads a result file by the tolerant rules (corvane::ResultDialect::Tolerant
// of record/result_file.h): 11 header lines taken whole, then data rows of 20
// numbers each up to the end of the file, at most 300 rows; row r fills bin r.
// A comma and a line end (CR LF, LF or a lone CR) both end a field, so the
// reader does not care where the lines break; leading and trailing blanks of
// a field are ignored; every field must be a plain decimal or exponent number
// (E or D). The last row must end the file (nothing but its own line end may
// follow it). Then the conversion factors are computed from the file's
// spectra, weighted with the air and tissue columns of `coefficients`.
//
// Nothing of the shared state is changed: the caller keeps what a good read
// gives. Any failure (cannot open, fewer than 11 lines, the file ends inside a
// row, more than 300 rows, a field that is not a number, a division by zero in
// the factors) gives an outcome that is not ok and holds nothing, so the
// caller goes on showing an earlier file.
ResultReadOutcome readResultFile(const QString& path, const Module1& coefficients);

// The first lines of a file (at most `count`), without their line ends, split
// as the reader splits them (CR LF, LF or a lone CR); for the preview of the
// selected file. A file the reader would refuse to open gives nothing.
QStringList readLeadingLines(const QString& path, int count);

}  // namespace tessaray

#pragma once

#include <string>

#include "error.h"

// The file operations live in a namespace of their own: a call names the one it means.
namespace files {

// The status query of one path: empty when Windows reports the path (a file or a directory,
// links followed), otherwise the query's error. In spite of its name it tells nothing more
// than that: every failure comes back, whatever its cause.
Error fileNotExist(const std::string& filePath);

// Moves `filePath` to `newFilepath` within one volume, replacing a file there, after the
// status query of `filePath`; returns the query's error or the move's, empty on success.
Error rename(const std::string& filePath, const std::string& newFilepath);

// The move alone (MoveFileExW, replacing an existing file), without the status query.
Error moveFile(const std::string& filePath, const std::string& newFilepath);

// Whether both paths name the very same file: the same volume and file identity, compared
// once with links followed and once without, so that a link and its target count as one. A
// path that cannot be opened names no file, so the answer is then false.
bool sameFile(const std::string& a, const std::string& b);

// Whether the entries the two paths name (links themselves, not their targets) lie on
// different volumes, so that no rename can move one to the other's folder. False when either
// cannot be opened: then nothing is known, and the move itself decides.
bool onDifferentVolumes(const std::string& a, const std::string& b);

// The path with each element that is a short (8.3) alias replaced by the long name it stands
// for, looked up element by element. Every other character stays exactly as written (case,
// separators, a relative or extended-length form), so a path in long form comes back
// unchanged. An element that Windows will not look up (a folder that may not be listed, a
// file that has gone) stays as written too: it still names the same file.
std::string expandShortNames(const std::string& path);

}  // namespace files

// With <cstdio> in view, an unqualified rename("a.exe", "a.exe.old") would reach the C
// runtime's, which skips the status query, the long-path form and the error value. Beside it
// this makes such a call ambiguous, and alone a call of a deleted function: either way no build.
void rename(const char* const&, const char* const&) = delete;

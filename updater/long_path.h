#pragma once

#include <string>
#include <string_view>

// Long paths: without long-path mode, Windows limits a path to MAX_PATH unless it comes in
// extended-length form ("\\?\C:\..."), so the file operations convert long absolute paths.

// The form in which `path` (UTF-8) goes to Windows. Without long-path mode a path of 248
// UTF-8 bytes or more that begins with a drive designator (or a network share written with
// a slash among its two leading separators) is made extended-length: every separator a
// backslash, empty and "." elements dropped, and each element trimmed as Windows trims it in
// a short path (the last element loses its trailing periods and blanks, any other element
// one trailing period), so that both forms name one file. Shorter, relative, "\\"-prefixed
// paths and paths with a ".." element go unchanged; in long-path mode every path does.
std::string windowsPathForm(std::string_view path, bool longPathMode);

// The file operations' rule for an absolute path, the one Windows resolves without the
// current directory: a drive designator (an ASCII letter or digit and a colon) or a network
// share ("\\server\share", either separator; "?" as the server is the device namespace, no
// share) followed at once by a separator; a share may also end the path. Only such a path is
// may be made extended-length. (A PATH entry is judged by isAbsoluteSearchPathEntry instead.)
bool isAbsoluteForFileOperations(std::string_view path);

// Long-path mode for a Windows version: off before Windows 10 build 15063; otherwise
// whatever `askWindows` answers, which asks Windows to treat the process as long-path
// aware and tests once whether it does.
bool longPathModeFor(unsigned long major, unsigned long minor, unsigned long build, bool (*askWindows)());

// The process's long-path mode, settled once, on first use, before the first file call.
bool longPathMode();

#pragma once

#include <string_view>

#include "core/trusted/text.h"

namespace morvane {

// The title of every error box: the executable's file name without its folder
// (the part after the last of `delimiters`), cut at its first ".", with every
// ASCII capital after the first byte lower-cased. Bytes of 0x80 and above are
// left alone, so a UTF-8 name is never split into invalid bytes.
// "/opt/NetStart.Main" gives "Netstart".
Text ApplicationTitle(std::string_view exe_path, std::string_view delimiters);

// The text of the error box for `message`: the message, with a "." appended
// when it is not empty and its last byte sorts after "." (so none follows a
// ".", a space, a line end, "!", ")", "," or "-").
Text ErrorBoxText(std::string_view message);

// What the user is told about the exception being handled; call it only
// inside a catch block. A morvane::Exception gives its message, a failed
// allocation the run time's out-of-memory message, anything else the text it
// carries or, when it has none, a message saying the error is unknown.
// Throws std::bad_alloc when even that text can't be had.
Text CurrentExceptionMessage();

}  // namespace morvane

/*
 * Converts between wide text and a byte code page in two calls, one to measure and one to fill a
 * string of that size; the public conversions differ only in code page and direction.
 */
#include "core/trusted/wide_text_win32.h"

namespace morvane {

namespace {

std::wstring Widen(UINT code_page, std::string_view text) {
  if (text.empty()) return std::wstring();
  // The explicit length keeps a terminator out of the count, and zero characters inside the text
  // are kept: "é" in UTF-8, two bytes, gives size 1.
  const int size = MultiByteToWideChar(code_page, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(code_page, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
  return wide;
}

Text Narrow(UINT code_page, std::wstring_view wide) {
  if (wide.empty()) return Text();
  const int size =
      WideCharToMultiByte(code_page, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  Text text(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(code_page, 0, wide.data(), static_cast<int>(wide.size()), text.data(), size, nullptr, nullptr);
  return text;
}

}  // namespace

std::wstring WidePath(std::string_view path) { return Widen(CP_UTF8, path); }
Text Utf8(std::wstring_view wide) { return Narrow(CP_UTF8, wide); }
std::wstring WideFromAnsi(std::string_view text) { return Widen(CP_ACP, text); }
Text AnsiFromWide(std::wstring_view wide) { return Narrow(CP_ACP, wide); }

Text SystemErrorText(DWORD code) {
  char buffer[512];
  // No arguments are passed, so placeholders such as %1 in a message must stay unexpanded.
  DWORD size = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, buffer,
                              sizeof buffer, nullptr);
  // A failed call returns 0, which makes the text empty without reading the unset buffer.
  Text text(buffer, size);
  // The table's texts end with a full stop and a line end.
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.')) {
    text.pop_back();
  }
  const Text number = "error " + std::to_string(code);
  return text.empty() ? number : text + " (" + number + ")";
}

}  // namespace morvane

#include "launcher/error_display.h"

#include <algorithm>
#include <exception>
#include <new>

#include "core/exceptions.h"
#include "core/messages.h"
#include "core/trusted/paths.h"

namespace morvane {

namespace {

// For errors that carry no text of their own: not raised by the launcher,
// so it has no place among the launcher's messages.
constexpr std::string_view kUnknownError = "Unbekannter Fehler";

}  // namespace

Text ApplicationTitle(std::string_view exe_path, std::string_view delimiters) {
  Text title = ExtractFileName(exe_path, delimiters);
  title.erase(std::min(title.find('.'), title.size()));
  for (std::size_t i = 1; i < title.size(); ++i) {
    if (title[i] >= 'A' && title[i] <= 'Z') title[i] = static_cast<char>(title[i] - 'A' + 'a');
  }
  return title;
}

Text ErrorBoxText(std::string_view message) {
  Text text(message);
  if (!text.empty() && static_cast<unsigned char>(text.back()) > '.') text += '.';
  return text;
}

Text CurrentExceptionMessage() {
  try {
    throw;
  } catch (const Exception& error) {
    return error.Message();
  } catch (const std::bad_alloc&) {
    return Text(messages::kOutOfMemory);
  } catch (const std::exception& error) {
    std::string_view what = error.what();
    return Text(what.empty() ? kUnknownError : what);
  } catch (...) {
    return Text(kUnknownError);
  }
}

}  // namespace morvane

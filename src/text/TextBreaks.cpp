/*
 * Finds where UTF-8 text can be divided, by running an ICU break iterator over it and trimming the
 * offsets it returns. Both public calls share boundaries() and drop to a plain byte scan with one
 * warning when ICU refuses. boundaries() leaves its vector empty on failure, so the grapheme
 * fallback can fill the same one.
 */
#include "text/TextBreaks.h"

#include <unicode/ubrk.h>
#include <unicode/utext.h>

#include <climits>
#include <mutex>

#include "foundation/CoreLog.h"

namespace Orrin::Core {

namespace {

// The boundaries an ICU break iterator of kind finds in the text, as byte offsets (0 and length
// included); false when ICU cannot give the iterator.
bool boundaries(UBreakIteratorType kind, const char* text, size_t length, std::vector<uint32_t>& out) {
    out.clear();
    // The iterator reports positions as int32_t, so longer text could not be addressed.
    if (length > static_cast<size_t>(INT32_MAX)) return false;
    UErrorCode status = U_ZERO_ERROR;
    UText* utext = utext_openUTF8(nullptr, text, static_cast<int64_t>(length), &status);
    if (U_FAILURE(status)) {
        if (utext != nullptr) utext_close(utext);
        return false;
    }
    // The root locale: the dictionaries are chosen by script, not by language.
    UBreakIterator* iterator = ubrk_open(kind, "", nullptr, 0, &status);
    if (U_SUCCESS(status)) ubrk_setUText(iterator, utext, &status);
    const bool ok = U_SUCCESS(status);
    if (ok) {
        // Over a UTF-8 text the iterator's positions are byte offsets.
        for (int32_t at = ubrk_first(iterator); at != UBRK_DONE; at = ubrk_next(iterator)) {
            out.push_back(static_cast<uint32_t>(at));
        }
    }
    if (iterator != nullptr) ubrk_close(iterator);
    utext_close(utext);
    return ok;
}

// The flag belongs to the caller, so each kind of rule warns once per process rather than once per
// text.
void warnOnce(std::once_flag& once, const char* what) {
    std::call_once(
        once, [what] { WYLogWarn("TextBreaks: ICU gives no %s rules; every character is taken on its own", what); });
}

bool continuation(char byte) { return (static_cast<uint8_t>(byte) & 0xC0) == 0x80; }

}  // namespace

std::vector<uint32_t> TextBreaks::graphemeStarts(const char* text, size_t length) {
    std::vector<uint32_t> starts;
    if (text == nullptr || length == 0) return starts;
    if (boundaries(UBRK_CHARACTER, text, length, starts)) {
        // The end is a boundary but starts nothing: "ab" gives 0, 1, 2 and keeps 0, 1.
        if (!starts.empty() && starts.back() == length) starts.pop_back();
        if (starts.empty() || starts.front() != 0) starts.insert(starts.begin(), 0);
        return starts;
    }
    static std::once_flag once;
    warnOnce(once, "grapheme cluster");
    for (size_t i = 0; i < length; ++i) {
        // Offset 0 counts even for a stray continuation byte, so the list begins with 0. Bytes C3
        // A9 61 give 0 and 2.
        if (i == 0 || !continuation(text[i])) starts.push_back(static_cast<uint32_t>(i));
    }
    return starts;
}

std::vector<uint32_t> TextBreaks::lineBreaks(const char* text, size_t length) {
    std::vector<uint32_t> breaks;
    if (text == nullptr || length == 0) return breaks;
    std::vector<uint32_t> found;
    if (boundaries(UBRK_LINE, text, length, found)) {
        for (uint32_t at : found) {
            if (at > 0 && at < length) breaks.push_back(at);
        }
        return breaks;
    }
    static std::once_flag once;
    warnOnce(once, "line-breaking");
    // Stopping one byte early keeps a trailing space from giving length itself: "a b " yields only
    // 2.
    for (size_t i = 0; i + 1 < length; ++i) {
        if (text[i] == ' ') breaks.push_back(static_cast<uint32_t>(i + 1));
    }
    return breaks;
}

}  // namespace Orrin::Core

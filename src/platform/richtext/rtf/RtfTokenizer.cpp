// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/richtext/rtf/RtfTokenizer.h"

#include <algorithm>
#include <climits>

namespace richtext::rtf {

namespace {

// Longer words are cut to this length but still read to their end, so the surplus letters do not
// turn up as text.
constexpr qsizetype kMaxWordLength = 32;

bool isLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

}  // namespace

int hexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

Token Tokenizer::next()
{
    const qsizetype size = input_.size();
    while (pos_ < size) {
        const char c = input_[pos_];
        if (c == '{') {
            ++pos_;
            return {Token::GroupStart, input_.sliced(pos_ - 1, 1)};
        }
        if (c == '}') {
            ++pos_;
            return {Token::GroupEnd, input_.sliced(pos_ - 1, 1)};
        }
        if (c == '\\')
            return controlSequence();
        // Line ends and NUL bytes are not text in RTF. They are skipped here and also end a text
        // run, so "ab", a line end and "cd" come out as two Text tokens.
        if (c == '\r' || c == '\n' || c == '\0') {
            ++pos_;
            continue;
        }
        const qsizetype start = pos_;
        while (pos_ < size) {
            const char t = input_[pos_];
            if (t == '{' || t == '}' || t == '\\' || t == '\r' || t == '\n' || t == '\0')
                break;
            ++pos_;
        }
        return {Token::Text, input_.sliced(start, pos_ - start)};
    }
    return {};
}

// Expects pos_ on a backslash. A backslash that is the last byte of the input gives an End token.
Token Tokenizer::controlSequence()
{
    const qsizetype size = input_.size();
    ++pos_;  // the backslash
    if (pos_ >= size)
        return {};
    const char first = input_[pos_];
    if (!isLetter(first)) {
        ++pos_;
        Token symbol{Token::ControlSymbol, input_.sliced(pos_ - 1, 1)};
        if (first == '\'') {
            symbol.hasParameter = true;
            const int high = pos_ < size ? hexDigitValue(input_[pos_]) : -1;
            const int low = pos_ + 1 < size ? hexDigitValue(input_[pos_ + 1]) : -1;
            // Both digits must be valid before either is consumed: \'e9 gives 14 * 16 + 9 = 233,
            // while after \'g1 the parameter is -1 and "g1" is read next as text.
            if (high >= 0 && low >= 0) {
                symbol.parameter = high * 16 + low;
                pos_ += 2;
            } else {
                symbol.parameter = -1;
            }
        } else if (first == '\r' || first == '\n') {
            // A backslash before a line end is a paragraph mark.
            return {Token::ControlWord, QByteArrayView("par")};
        }
        return symbol;
    }

    const qsizetype start = pos_;
    while (pos_ < size && isLetter(input_[pos_]))
        ++pos_;
    Token word{Token::ControlWord, input_.sliced(start, std::min(pos_ - start, kMaxWordLength))};

    bool negative = false;
    // A minus is a sign only before a digit; in \b-x it stays in the input and starts the next
    // text run.
    if (pos_ < size && input_[pos_] == '-' && pos_ + 1 < size && isDigit(input_[pos_ + 1])) {
        negative = true;
        ++pos_;
    }
    if (pos_ < size && isDigit(input_[pos_])) {
        long long value = 0;
        while (pos_ < size && isDigit(input_[pos_])) {
            // Adding stops once value exceeds INT_MAX, so it cannot overflow long long; the
            // remaining digits are still consumed, and the clamp below bounds the result.
            if (value <= INT_MAX)
                value = value * 10 + (input_[pos_] - '0');
            ++pos_;
        }
        if (negative)
            value = -value;
        word.hasParameter = true;
        word.parameter = int(std::clamp<long long>(value, INT_MIN, INT_MAX));
    }
    // One space belongs to the control word as its delimiter; a second one is text.
    if (pos_ < size && input_[pos_] == ' ')
        ++pos_;
    return word;
}

// Reads from pos_, so call it before the next token is taken. A negative count takes nothing, and
// the returned view points into the input.
QByteArrayView Tokenizer::takeBinary(qint64 count)
{
    const qsizetype available = input_.size() - pos_;
    const qsizetype taken = qsizetype(std::clamp<qint64>(count, 0, available));
    const QByteArrayView bytes = input_.sliced(pos_, taken);
    pos_ += taken;
    return bytes;
}

}  // namespace richtext::rtf

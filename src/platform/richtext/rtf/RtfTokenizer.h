// SPDX-License-Identifier: GPL-3.0-or-later
// Splits RTF into groups, control words, control symbols and runs of text.
#pragma once

#include <QByteArrayView>

namespace richtext::rtf {

struct Token {
    enum Kind { GroupStart, GroupEnd, ControlWord, ControlSymbol, Text, End };
    Kind kind = End;
    // ControlWord: the word's letters; ControlSymbol: the one symbol; Text: the bytes.
    QByteArrayView text;
    bool hasParameter = false;
    // Clamped to the int range; for \'hh the byte value, or -1 when the hex is bad.
    int parameter = 0;
};

// The value of a hex digit, or -1.
int hexDigitValue(char c);

class Tokenizer {
public:
    explicit Tokenizer(QByteArrayView input) : input_(input) { }

    Token next();
    // The raw bytes after \binN; shorter than `count` when the input ends first.
    QByteArrayView takeBinary(qint64 count);
    qsizetype position() const { return pos_; }

private:
    Token controlSequence();

    QByteArrayView input_;
    qsizetype pos_ = 0;
};

}  // namespace richtext::rtf

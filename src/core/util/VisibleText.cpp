#include "util/VisibleText.h"

#include <QChar>

namespace {

void appendEscape(QString& out, char16_t unit)
{
    out += QStringLiteral("\\u%1").arg(uint(unit), 4, 16, QLatin1Char('0'));
}

QString escaped(QStringView text, bool keepBlanks)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        char32_t code = c.unicode();
        qsizetype units = 1;
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            code = QChar::surrogateToUcs4(c, text[i + 1]);
            units = 2;
        }
        const bool blank = code == u'\n' || code == u'\r' || code == u'\t';
        if (is_hidden_char(code) && !(keepBlanks && blank)) {
            for (qsizetype k = 0; k < units; ++k)
                appendEscape(out, text[i + k].unicode());
        } else {
            out += text.sliced(i, units);
        }
        i += units - 1;
    }
    return out;
}

} // namespace

bool is_hidden_char(char32_t c)
{
    switch (QChar::category(c)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return false;
    }
}

QString visible_text(QStringView text)
{
    return escaped(text, false);
}

QByteArray visible_json(QByteArrayView json)
{
    // Outside its strings a JSON text holds only ASCII punctuation, letters, digits and
    // blanks (line breaks between its lines), so every other such character is inside a
    // string, where an escape stands for the same character.
    return escaped(QString::fromUtf8(json), true).toUtf8();
}

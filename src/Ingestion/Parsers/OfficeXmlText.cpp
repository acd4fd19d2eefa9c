// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Ingestion/Parsers/OfficeXmlText.h"

#include <QList>
#include <QXmlStreamReader>

namespace {

enum class Dialect { word, wordNotes, drawing };

bool isElement(QStringView name, QStringView exact, QStringView suffix, QChar letter)
{
    return name == exact || (name.endsWith(suffix) && name.contains(letter));
}

// Word fields whose cached result is a page number or a date: "PAGE", "NUMPAGES", "DATE" ...
bool isPageOrDateField(QStringView instruction)
{
    const QStringView trimmed = instruction.trimmed();
    const qsizetype blank = trimmed.indexOf(u' ');
    const QString keyword = (blank < 0 ? trimmed : trimmed.left(blank)).toString().toUpper();
    static const QStringList keywords = {
        QStringLiteral("PAGE"),       QStringLiteral("NUMPAGES"),  QStringLiteral("SECTIONPAGES"),
        QStringLiteral("SECTION"),    QStringLiteral("DATE"),      QStringLiteral("TIME"),
        QStringLiteral("CREATEDATE"), QStringLiteral("SAVEDATE"),  QStringLiteral("PRINTDATE"),
        QStringLiteral("EDITTIME"),
    };
    return keywords.contains(keyword);
}

// A DrawingML field is text unless it is the slide number or a date ("slidenum", "datetime1"...).
bool isSlideNumberOrDateField(QStringView type)
{
    return type == u"slidenum" || type.startsWith(u"datetime");
}

class Collector
{
public:
    Collector(const QByteArray &xml, Dialect dialect)
        : m_reader(xml)
        , m_dialect(dialect)
        , m_letter(dialect == Dialect::drawing ? u'a' : u'w')
        , m_run(QString(m_letter) + QStringLiteral(":t"))
        , m_paragraph(QString(m_letter) + QStringLiteral(":p"))
    {
        m_reader.setNamespaceProcessing(false);
    }

    OfficeXmlText::Result read()
    {
        while (!m_reader.atEnd()) {
            switch (m_reader.readNext()) {
            case QXmlStreamReader::StartElement:
                start(m_reader.qualifiedName());
                break;
            case QXmlStreamReader::Characters:
                if (m_skipDepth > 0)
                    break;
                if (m_inRun)
                    m_current += m_reader.text();
                else if (m_inInstruction && !m_fields.isEmpty())
                    m_fields.last().instruction += m_reader.text();
                break;
            case QXmlStreamReader::EndElement:
                end(m_reader.qualifiedName());
                break;
            default:
                break;
            }
        }
        if (m_reader.hasError())
            return std::unexpected(QStringLiteral("line %1, column %2: %3")
                                       .arg(m_reader.lineNumber())
                                       .arg(m_reader.columnNumber())
                                       .arg(m_reader.errorString()));
        return m_extracted;
    }

private:
    struct Field
    {
        QString instruction;
        bool inResult = false;
    };

    QString attribute(QLatin1StringView name) const { return m_reader.attributes().value(name).toString(); }

    // Inside the cached result of a page-number or date field (complex Word fields).
    bool inSkippedFieldResult() const
    {
        for (const Field &field : m_fields) {
            if (field.inResult && isPageOrDateField(field.instruction))
                return true;
        }
        return false;
    }

    void append(QStringView text)
    {
        if (!inSkippedFieldResult())
            m_extracted += text;
    }

    void start(QStringView name)
    {
        if (m_skipDepth > 0) {
            ++m_skipDepth;
            return;
        }
        if (isElement(name, m_run, u":t", m_letter)) {
            m_inRun = true;
            m_current.clear();
            return;
        }
        if (m_dialect == Dialect::drawing) {
            if (name == u"a:br")
                append(u"\n");
            else if (name == u"a:fld" && isSlideNumberOrDateField(attribute(QLatin1StringView("type"))))
                m_skipDepth = 1;
            return;
        }

        if (name == u"w:r") {
            ++m_runDepth;
        } else if (name == u"w:tab" || name == u"w:ptab") {
            if (m_runDepth > 0) // a "w:tab" outside a run is a tab stop of the paragraph's style
                append(u"\t");
        } else if (name == u"w:br" || name == u"w:cr") {
            if (m_runDepth > 0)
                append(u"\n");
        } else if (name == u"w:fldSimple") {
            if (isPageOrDateField(attribute(QLatin1StringView("w:instr"))))
                m_skipDepth = 1;
        } else if (name == u"w:fldChar") {
            const QString type = attribute(QLatin1StringView("w:fldCharType"));
            if (type == u"begin")
                m_fields.append(Field{});
            else if (type == u"separate" && !m_fields.isEmpty())
                m_fields.last().inResult = true;
            else if (type == u"end" && !m_fields.isEmpty())
                m_fields.removeLast();
        } else if (name == u"w:instrText") {
            m_inInstruction = true;
        } else if (m_dialect == Dialect::wordNotes && (name == u"w:footnote" || name == u"w:endnote")) {
            // The separator lines Word keeps among the notes are drawn, not written.
            const QString type = attribute(QLatin1StringView("w:type"));
            if (type == u"separator" || type == u"continuationSeparator" || type == u"continuationNotice")
                m_skipDepth = 1;
        }
    }

    void end(QStringView name)
    {
        if (m_skipDepth > 0) {
            --m_skipDepth;
            return;
        }
        if (isElement(name, m_run, u":t", m_letter)) {
            m_inRun = false;
            append(m_current);
        } else if (isElement(name, m_paragraph, u":p", m_letter)) {
            m_extracted += u'\n';
        } else if (name == u"w:r") {
            m_runDepth = std::max(0, m_runDepth - 1);
        } else if (name == u"w:instrText") {
            m_inInstruction = false;
        }
    }

    QXmlStreamReader m_reader;
    const Dialect m_dialect;
    const QChar m_letter;
    const QString m_run;
    const QString m_paragraph;

    QString m_extracted;
    QString m_current;
    bool m_inRun = false;
    bool m_inInstruction = false;
    int m_runDepth = 0;
    int m_skipDepth = 0; // > 0 inside an element whose content is not text
    QList<Field> m_fields;
};

} // namespace

namespace OfficeXmlText {

Result wordText(const QByteArray &xml)
{
    return Collector(xml, Dialect::word).read();
}

Result wordNotesText(const QByteArray &xml)
{
    return Collector(xml, Dialect::wordNotes).read();
}

Result drawingText(const QByteArray &xml)
{
    return Collector(xml, Dialect::drawing).read();
}

} // namespace OfficeXmlText

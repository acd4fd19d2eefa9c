// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Ui/SymbolNames.h"

#include "Platform/Log.h"

#include <QFontDatabase>
#include <QHash>

// The category for both warnings below: the icon font failing to load and a symbol name missing
// from the table.
VEMPARISTO_LOG_CATEGORY(lcSymbols, "com.vemparisto.ui", "Symbols")

namespace {

// Built on the first call as a function-local static, which C++ initializes once even when several
// threads race, and returned by reference so codepoint and mappedNames share it without rebuilding
// or copying. Keys are the exact names screens pass. Values are not unique: a filled and an
// outline name, or two names for one idea, often share one code point ("chart.bar" and
// "chart.bar.fill"), so a code point cannot be turned back into a single name.
const QHash<QString, char32_t> &table()
{
    // Each key must appear only once: with a repeated key in this initializer list only one of the
    // two entries survives, silently. Adding a name means adding one line with its code point;
    // glyph, codepoint and mappedNames all read this hash and need no change.
    // "questionmark.circle" maps to the same code point as fallbackCodepoint, so that name and an
    // unmapped one draw the same glyph and only the warning in glyph tells them apart.
    static const QHash<QString, char32_t> symbols = {
        {QStringLiteral("xmark"), 0xe5cd},                      // close
        {QStringLiteral("xmark.circle.fill"), 0xe5c9},          // cancel
        {QStringLiteral("magnifyingglass"), 0xe8b6},            // search
        {QStringLiteral("building.columns"), 0xe84f},           // account_balance
        {QStringLiteral("checkmark.circle.fill"), 0xe86c},      // check_circle
        {QStringLiteral("checkmark.circle"), 0xe92d},           // check_circle_outline
        {QStringLiteral("lock.rotation"), 0xeade},              // lock_reset
        {QStringLiteral("chevron.right"), 0xe5cc},              // chevron_right
        {QStringLiteral("chevron.left"), 0xe5cb},               // chevron_left
        {QStringLiteral("exclamationmark.triangle"), 0xf083},   // warning_amber
        {QStringLiteral("exclamationmark.triangle.fill"), 0xe002}, // warning
        {QStringLiteral("graduationcap.fill"), 0xe80c},         // school
        {QStringLiteral("book.and.wrench.fill"), 0xea19},       // menu_book
        {QStringLiteral("doc.text.magnifyingglass"), 0xe880},   // find_in_page
        {QStringLiteral("chart.bar.fill"), 0xe26b},             // bar_chart
        {QStringLiteral("bell.badge.fill"), 0xe7f7},            // notifications_active
        {QStringLiteral("brain.head.profile"), 0xea4a},         // psychology
        {QStringLiteral("globe"), 0xe894},                      // language
        {QStringLiteral("exclamationmark.circle.fill"), 0xe000}, // error
        {QStringLiteral("envelope.badge"), 0xf18a},             // mark_email_unread
        {QStringLiteral("sparkles"), 0xe65f},                   // auto_awesome
        {QStringLiteral("calendar.badge.clock"), 0xe616},       // event_note
        {QStringLiteral("clock"), 0xe8b5},                      // schedule
        {QStringLiteral("clock.badge.exclamationmark"), 0xe855}, // alarm
        {QStringLiteral("checklist"), 0xe6b1},                  // checklist
        {QStringLiteral("calendar"), 0xe935},                   // calendar_today
        {QStringLiteral("doc.text"), 0xe873},                   // description
        {QStringLiteral("clock.arrow.circlepath"), 0xe889},     // history
        {QStringLiteral("chart.bar"), 0xe26b},                  // bar_chart
        {QStringLiteral("gearshape"), 0xe8b8},                  // settings
        {QStringLiteral("circle.lefthalf.filled"), 0xe1ae},     // brightness_medium
        {QStringLiteral("sun.max"), 0xe430},                    // wb_sunny
        {QStringLiteral("moon"), 0xe3a8},                       // brightness_3
        {QStringLiteral("arrow.triangle.2.circlepath"), 0xe627}, // sync
        {QStringLiteral("calendar.badge.checkmark"), 0xe614},   // event_available
        {QStringLiteral("person.circle.fill"), 0xe853},         // account_circle
        {QStringLiteral("calendar.badge.plus"), 0xe878},        // event
        {QStringLiteral("chevron.down"), 0xe5cf},               // expand_more
        {QStringLiteral("arrow.clockwise"), 0xe5d5},            // refresh
        {QStringLiteral("xmark.circle"), 0xe888},               // highlight_off
        {QStringLiteral("apple.logo"), 0xe916},                 // date_range: the system calendar
        {QStringLiteral("arrow.up.right"), 0xe89e},             // open_in_new
        {QStringLiteral("mappin"), 0xe55f},                     // place
        {QStringLiteral("checkmark.shield"), 0xe8e8},           // verified_user
        {QStringLiteral("shield.lefthalf.filled"), 0xe32a},     // security
        {QStringLiteral("questionmark.diamond"), 0xe887},       // help
        {QStringLiteral("doc"), 0xe24d},                        // insert_drive_file
        {QStringLiteral("star"), 0xe838},                       // star
        {QStringLiteral("textformat"), 0xe165},                 // text_format
        {QStringLiteral("exclamationmark.circle"), 0xe001},     // error_outline
        {QStringLiteral("clock.fill"), 0xe924},                 // watch_later
        {QStringLiteral("envelope"), 0xe0e1},                   // mail_outline
        {QStringLiteral("tray"), 0xe156},                       // inbox
        {QStringLiteral("doc.fill"), 0xe873},                   // description
        {QStringLiteral("arrow.down.doc"), 0xe2c4},             // file_download
        {QStringLiteral("play.fill"), 0xe037},                  // play_arrow
        {QStringLiteral("bubble.left"), 0xe0cb},                // chat_bubble_outline
        {QStringLiteral("checkmark"), 0xe5ca},                  // check
        {QStringLiteral("arrow.up"), 0xe5d8},                   // arrow_upward
        {QStringLiteral("arrow.down"), 0xe5db},                 // arrow_downward
        {QStringLiteral("line.3.horizontal.decrease.circle"), 0xe152}, // filter_list
        {QStringLiteral("flame"), 0xe80e},                      // whatshot
        {QStringLiteral("chart.line.uptrend.xyaxis"), 0xe8e5},  // trending_up
        {QStringLiteral("book"), 0xe865},                       // book
        {QStringLiteral("star.fill"), 0xe838},                  // star
        {QStringLiteral("questionmark.circle.fill"), 0xe887},   // help
        {QStringLiteral("textformat.abc"), 0xe165},             // text_format
        {QStringLiteral("person.fill"), 0xe7fd},                // person
        {QStringLiteral("bubble.left.fill"), 0xe0ca},           // chat_bubble
        {QStringLiteral("doc.badge.plus"), 0xe89c},             // note_add
        {QStringLiteral("square.and.arrow.down"), 0xe171},      // save_alt
        {QStringLiteral("trash"), 0xe872},                      // delete
        {QStringLiteral("arrow.uturn.backward"), 0xe8b3},       // restore
        // Practice exam.
        {QStringLiteral("flame.fill"), 0xe80e},                 // whatshot
        {QStringLiteral("lightbulb.fill"), 0xe0f0},             // lightbulb
        {QStringLiteral("checkmark.square.fill"), 0xe834},      // check_box
        {QStringLiteral("number"), 0xe9ef},                     // tag
        {QStringLiteral("tag"), 0xe892},                        // label
        {QStringLiteral("1.circle.fill"), 0xe400},              // looks_one
        {QStringLiteral("2.circle.fill"), 0xe401},              // looks_two
        {QStringLiteral("3.circle.fill"), 0xe3fb},              // looks_3
        {QStringLiteral("timer"), 0xe425},                      // timer
        {QStringLiteral("hand.thumbsup.fill"), 0xe8dc},         // thumb_up
        {QStringLiteral("checkmark.seal.fill"), 0xef76},        // verified
        {QStringLiteral("chevron.up"), 0xe5ce},                 // expand_less
        {QStringLiteral("arrow.right"), 0xe5c8},                // arrow_forward
        {QStringLiteral("arrow.counterclockwise"), 0xe042},     // replay
        {QStringLiteral("plus"), 0xe145},                       // add
        {QStringLiteral("doc.richtext"), 0xe415},               // picture_as_pdf
        // The study tools.
        {QStringLiteral("book.closed"), 0xe865},                  // book
        {QStringLiteral("chevron.up.chevron.down"), 0xe5d7},      // unfold_more
        {QStringLiteral("circle"), 0xe836},                       // radio_button_unchecked
        {QStringLiteral("text.alignleft"), 0xe236},               // format_align_left
        {QStringLiteral("book.pages"), 0xe666},                   // auto_stories
        {QStringLiteral("checkmark.square"), 0xe834},             // check_box
        {QStringLiteral("note.text"), 0xe06f},                    // note
        {QStringLiteral("gauge.medium"), 0xe9e4},                 // speed
        {QStringLiteral("person.crop.circle"), 0xe853},           // account_circle
        {QStringLiteral("doc.on.doc"), 0xe14d},                   // content_copy
        {QStringLiteral("folder"), 0xe2c7},                       // folder
        {QStringLiteral("rectangle.compress.vertical"), 0xe5d6},  // unfold_less
        {QStringLiteral("rectangle.expand.vertical"), 0xe5d7},    // unfold_more
        {QStringLiteral("scissors"), 0xe14e},                     // content_cut
        {QStringLiteral("paperclip"), 0xe226},                    // attach_file
        {QStringLiteral("megaphone"), 0xef49},                    // campaign
        {QStringLiteral("bubble.left.and.bubble.right"), 0xe0bf}, // forum
        {QStringLiteral("pencil.circle"), 0xe3c9},                // edit
        {QStringLiteral("doc.plaintext"), 0xef42},                // article
        // The course material tab.
        {QStringLiteral("folder.fill"), 0xe2c8},                // folder_open
        {QStringLiteral("internaldrive"), 0xe1db},              // storage
        {QStringLiteral("arrow.down.circle"), 0xf181},          // arrow_circle_down
        {QStringLiteral("tablecells"), 0xe265},                 // table_chart
        {QStringLiteral("rectangle.stack"), 0xe41b},            // slideshow
        {QStringLiteral("photo"), 0xe3f4},                      // image
        {QStringLiteral("doc.zipper"), 0xeb2c},                 // folder_zip
        {QStringLiteral("film"), 0xe02c},                       // movie
        {QStringLiteral("waveform"), 0xe1b8},                   // graphic_eq
        {QStringLiteral("questionmark.circle"), 0xe8fd},        // help_outline
        {QStringLiteral("link"), 0xe157},                       // link
        {QStringLiteral("link.circle"), 0xe250},                // insert_link
        {QStringLiteral("lightbulb"), 0xe90f},                  // lightbulb_outline
        {QStringLiteral("list.bullet"), 0xe241},                // format_list_bulleted
        {QStringLiteral("play"), 0xe037},                       // play_arrow
        {QStringLiteral("doc.text.fill"), 0xe873},              // description
        {QStringLiteral("rectangle.stack.fill"), 0xe41b},       // slideshow
        {QStringLiteral("list.clipboard.fill"), 0xe85d},        // assignment
        {QStringLiteral("book.fill"), 0xe865},                  // book
        {QStringLiteral("bubble.left.and.bubble.right.fill"), 0xe0bf}, // forum
        {QStringLiteral("eye.fill"), 0xe8f4},                   // visibility
        {QStringLiteral("eye.slash"), 0xe8f5},                  // visibility_off
        {QStringLiteral("arrow.up.circle.fill"), 0xf182},       // arrow_circle_up
        {QStringLiteral("ellipsis.circle"), 0xe5d3},            // more_horiz
        {QStringLiteral("arrow.down.circle.fill"), 0xf181},     // arrow_circle_down
        {QStringLiteral("brain"), 0xea4a},                      // psychology
        {QStringLiteral("arrow.down.doc.fill"), 0xe2c4},        // file_download
        {QStringLiteral("rectangle.fill.on.rectangle.fill"), 0xe3e0}, // filter_none
        // The study-session window.
        {QStringLiteral("safari"), 0xe87a},                     // explore
        {QStringLiteral("sidebar.left"), 0xe949},               // vertical_split
        {QStringLiteral("sidebar.right"), 0xf114},              // view_sidebar
        {QStringLiteral("link.badge.plus"), 0xe178},            // add_link
        {QStringLiteral("bubble.left.and.text.bubble.right"), 0xe0b7}, // chat
    };
    // The reference stays valid for the rest of the program, since the hash is a static that lives
    // until exit.
    return symbols;
}

} // namespace

// Holds no state of its own: every member reads the static table or the cached font family, so all
// instances answer alike.
SymbolNames::SymbolNames(QObject *parent)
    : QObject(parent)
{
}

// A plain lookup with no warning and no fallback, so a caller can tell an unmapped name from a
// mapped one; glyph adds both on top of it.
std::optional<char32_t> SymbolNames::codepoint(const QString &symbolName)
{
    // table() is called twice here, but both calls return the same static hash, so comparing this
    // iterator with that hash's cend is valid.
    const auto it = table().constFind(symbolName);
    // An unmapped name is the only case that returns no value; the empty string is simply one more
    // key the table lacks.
    if (it == table().cend())
        return std::nullopt;
    // Dereferencing a QHash iterator yields the mapped value, the code point, not the key.
    return *it;
}

QStringList SymbolNames::mappedNames()
{
    // QHash keys come in no fixed order, and that order can differ from run to run.
    QStringList names = table().keys();
    // The default sort is case-sensitive and by UTF-16 code unit, so '.' and digits sort before
    // letters: "chart.bar" comes before "chart.bar.fill", and "1.circle.fill" before any name that
    // starts with a letter.
    names.sort();
    return names;
}

// The first call loads the font and caches the resulting family name; the empty result of a failed
// load is cached as well, so the file is tried and warned about once per process.
QString SymbolNames::iconFontFamily()
{
    static const QString family = [] {
        // QFontDatabase::addApplicationFont returns -1 when the file cannot be read or holds no
        // usable font, and a non-negative id for the loaded font.
        const int id = QFontDatabase::addApplicationFont(fontPath);
        // A failed load skips the families query, so both a failed load and a font that reports no
        // family reach the single check below.
        const QStringList families = id >= 0 ? QFontDatabase::applicationFontFamilies(id) : QStringList();
        if (families.isEmpty()) {
            // noquote prints fontPath without surrounding quotes.
            qCWarning(lcSymbols).noquote() << "⚠️ [Symbols] Icon font not loaded from" << fontPath;
            // An empty family is the sign to callers, fontFamily included, that no icon font is
            // available.
            return QString();
        }
        // A font file can declare more than one family; the first one listed is taken.
        return families.first();
    }();
    // Later calls return this cached copy without touching QFontDatabase.
    return family;
}

// Every code point in the table lies in Unicode's private use area (U+E000 to U+F8FF), so the
// returned text draws as an icon only in a font that defines those points, the one iconFontFamily
// loads.
QString SymbolNames::glyph(const QString &symbolName) const
{
    // No name is no icon (an icon slot left empty on purpose), not a missing one.
    if (symbolName.isEmpty())
        return QString();
    const auto point = codepoint(symbolName);
    // The warning repeats on every call for the same unmapped name, so a binding that re-evaluates
    // logs it each time.
    if (!point)
        qCWarning(lcSymbols).noquote() << "⚠️ [Symbols] No icon for symbol" << symbolName;
    // Falls back to fallbackCodepoint only when the lookup found nothing.
    const char32_t value = point.value_or(fallbackCodepoint);
    // fromUcs4 takes a pointer and a length, so the one local char32_t is passed as a one-element
    // array; since every code point used lies below 0x10000, the result is a single UTF-16 unit.
    return QString::fromUcs4(&value, 1);
}

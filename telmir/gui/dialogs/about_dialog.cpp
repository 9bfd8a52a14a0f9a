/*
 * Builds the About page as HTML and loads the licence text, leaving the display of both to the
 * caller. Translated text goes through the translator, then through escaping, and only then into
 * an element, while the links and the image are put together as ready markup. The licence goes
 * from a size-limited read through removal of the byte-order mark to a strict UTF-8 decode; a
 * failed read or decode throws instead of handing back partial text. Nothing is kept between
 * calls.
 */
#include "telmir/gui/dialogs/about_dialog.hpp"

#include <filesystem>
#include <stdexcept>

#include <QStringDecoder>

#include "telmir/core/i18n/i18n.hpp"
#include "telmir/core/platform/regular_file.hpp"
#include "telmir/version.hpp"

namespace telmir {

namespace {

// Pages about the station, shown with their own addresses.
constexpr const char *STATION_LINKS[] = {
    "https://grimeton.org/",
    "https://whc.unesco.org/en/list/1134",
};

constexpr char COPYRIGHT[] = "Copyright © 2026 Brevorn";

// The licence text is some 35 kB.
constexpr std::size_t MAX_LICENSE_BYTES = std::size_t{4} << 20;

// `content` goes in as it is, so plain text has to be escaped by the caller. One arg call fills
// both places in a single pass, so a "%1" inside the content stays text.
QString element(const char *tag, const QString &content) {
    const QString name = QString::fromLatin1(tag);
    return QStringLiteral("<%1>%2</%1>").arg(name, content);
}

} // namespace

// Each character of the input is looked at once, so the ampersand of a reference just written is
// not escaped again: "a<b" becomes "a&lt;b". Escaping a result a second time would show the
// references themselves.
QString html_escaped(const QString &text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '&':
            out += QStringLiteral("&amp;");
            break;
        case '<':
            out += QStringLiteral("&lt;");
            break;
        case '>':
            out += QStringLiteral("&gt;");
            break;
        case '"':
            out += QStringLiteral("&quot;");
            break;
        case '\'':
            out += QStringLiteral("&#39;");
            break;
        default:
            out += c;
        }
    }
    return out;
}

QString about_html(const Translate &tr) {
    // Escaping follows translation because the translated text may hold markup characters of its
    // own.
    const auto translated = [&tr](const char *tag, std::string_view source) {
        return element(tag, html_escaped(tr(source)));
    };
    QString links;
    for (const char *link : STATION_LINKS) {
        if (!links.isEmpty())
            links += QStringLiteral("<br>");
        links += QStringLiteral("<a href=\"%1\">%1</a>").arg(QString::fromLatin1(link));
    }
    QString html;
    html += QStringLiteral("<p align=\"center\"><img src=\"%1\" width=\"72\" height=\"72\"></p>")
                .arg(QString::fromLatin1(ABOUT_ICON_URL));
    html += element("h2", QStringLiteral("TELMIR — SAQ 17.2 kHz Receiver"));
    html += element("p", QStringLiteral("Version ") + QString::fromUtf8(VERSION));
    // The adjacent literals are one string to the compiler, so `tr` gets the whole paragraph as
    // its source text, wherever the lines break.
    html += translated("p", tr_source("TELMIRは、SAQ局が送信する17.2 kHzのモールス信号を自分の"
                                      "パソコンで受信してみたいという個人的な試みから、Brevornが製"
                                      "作した受信ソフトウェアです。"));
    html += translated("h3", tr_source("世界遺産のヴァールベリ無線局（SAQ）について"));
    html += translated("p", tr_source("スウェーデン・グリメトンのヴァールベリ無線局は、1920年代に"
                                      "建設された長波無線通信施設で、アレキサンダーソン式高周波発"
                                      "電機と巨大なアンテナ施設が保存されています。2004年にユネス"
                                      "コ世界遺産へ登録され、記念送信では17.2 kHzのモールス信号を"
                                      "発信します。"));
    // The links are already markup; `translated` would escape them into visible tags.
    html += element("p", links);
    html += translated("h3", tr_source("SAQのイラストについて"));
    html += translated("p", tr_source("ウィンドウ背景のイラストは、夕暮れのグリメトン無線局（SAQ"
                                      "）を写した写真をもとにBrevornが描いたものです。"));
    html += translated("h3", tr_source("著作権"));
    html += element("p", QString::fromUtf8(COPYRIGHT));
    html += translated("h3", tr_source("ライセンス"));
    html += translated("p", tr_source("TELMIRはフリーソフトウェアです。GNU一般公衆利用許諾書の第3"
                                      "版またはそれ以降の版の条件のもとで、再配布や改変ができます"
                                      "。"));
    html += translated("p", tr_source("本ソフトウェアは次のライブラリを使用しています：Qt 6（LGPL-"
                                      "3.0）、PortAudio（MIT）、FFTW3（GPL-2.0-or-later）、"
                                      "libsndfile（LGPL-2.1-or-later）、libzip（BSD-3-Clause）、"
                                      "nlohmann/json（MIT）、fmt（MIT）。配布する際は、これらのラ"
                                      "イセンス文も同梱してください。"));
    html += translated("p", tr_source("非公式の個人製作ソフトウェアです。SAQ施設・関連団体とは提携"
                                      "していません。"));
    return html;
}

QString license_markdown(const QString &path) {
    // Read only as a regular file of a sensible size: a FIFO in its place would block the
    // window, a link to a device fill the memory.
    FileBytes file =
        read_regular_file(std::filesystem::path(path.toStdU16String()), MAX_LICENSE_BYTES);
    // The last branch takes every other failure. Its neighbour spells out the limit by hand, so
    // the text has to change together with MAX_LICENSE_BYTES.
    if (file.result != FileRead::Done)
        throw std::runtime_error("Cannot read " + path.toStdString() + ": " +
                                 (file.result == FileRead::Missing      ? "no such file"
                                  : file.result == FileRead::NotRegular ? "not a regular file"
                                  : file.result == FileRead::TooLarge   ? "larger than 4 MB"
                                                                        : "cannot be read"));
    QByteArray bytes = QByteArray::fromStdString(file.bytes);
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    // Stateless makes a character cut off at the end of the file count as an error, instead of
    // being held back for a further call that never comes.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode returns a lazy object, and storing it in a QString is what runs the conversion. With
    // `auto` here, hasError would be asked before anything was decoded.
    QString text = utf8.decode(bytes);
    if (utf8.hasError())
        throw std::runtime_error(path.toStdString() + " is not valid UTF-8 text");
    return text;
}

} // namespace telmir

// Times the conversion of a 1 MB Markdown body into storage markup and
// document nodes, with its plain text as the Jira readback reads it.
#include "artifacts/DocumentBody.h"
#include "BenchTiming.h"

#include <algorithm>
#include <cstdio>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QList>

namespace {

// A mix of every block the conversion knows, with text that needs escaping.
QString markdownOfAbout(qsizetype bytes)
{
    QString text;
    for (int n = 0; text.toUtf8().size() < bytes; ++n) {
        QString section =
            QStringLiteral(
                "## Section %1\n\nThe system shall keep <b>records</b> & \"receipts\" for step %1.\n"
                "- Given a user «%1»\n- Then the result is shown\n\n"
                "| Field | Type | Note |\n|:---|---|---:|\n| id | text | key & index |\n"
                "| size | number | < 10 MB |\n\n```json\n{\"step\": %1, \"ok\": true}\n```\n\n")
                .arg(n);
        for (int k = 0; k < 50 && text.size() < bytes; ++k)
            text += section;
    }
    return text;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString markdown = markdownOfAbout(1 << 20);
    qsizetype storageSize = 0;
    const double convertMs = medianMs(21, [&] { storageSize = DocumentBody(markdown).storage().size(); });
    const DocumentBody body(markdown);
    const QJsonObject adf = body.adf();
    const double textMs = medianMs(21, [&] { DocumentBody::adfText(adf); });
    std::printf("document body of %lld bytes of Markdown (%lld nodes, %lld chars of storage): %.2f ms; "
                "its adfText: %.2f ms (medians of 21)\n",
                static_cast<long long>(markdown.toUtf8().size()), static_cast<long long>(body.nodes().size()),
                static_cast<long long>(storageSize), convertMs, textMs);
    return 0;
}

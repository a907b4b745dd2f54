#include "setup/view/ProjectSettingsView.h"

#include "foundation/FilePaths.h"
#include "foundation/L10n.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

bool insideEngineFolder(const QStringList& inner)
{
    if (inner.size() < 2)
        return false;
    const QString& first = inner.first();
    const QString& last = inner.last();
    if (first == u"templates")
        return last.endsWith(QLatin1String(".md"), Qt::CaseInsensitive);
    if (first == u"config" || first == u"system")
        return last.endsWith(QLatin1String(".json"), Qt::CaseInsensitive);
    const QString joined = inner.join(QLatin1Char('/'));
    if (joined == u"analysis/plan.json" || joined == u"analysis/inventory.json" ||
        joined == u"knowledge/inventory.json")
        return true;
    if (first == u".quillmark" && inner.size() == 2) {
        static const QStringList files{"system-plan.json", "preview.html", "setup-job.json", "artifacts.json",
                                       "project.json"};
        return files.contains(last);
    }
    return false;
}

bool isEngine(const QString& name)
{
    return name == u"analysis" || name == u"documentation";
}

} // namespace

ProjectSettingsView::ProjectSettingsView(ProjectSettingsTarget target, std::function<void()> onDone,
                                         QWidget* parent)
    : QWidget(parent), m_target(std::move(target)), m_title(new QLabel(this)), m_done(new QPushButton(this))
{
    setObjectName(QStringLiteral("project-settings-window"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    QFont font = m_title->font();
    font.setPointSizeF(font.pointSizeF() * 1.4);
    font.setBold(true);
    m_title->setFont(font);
    layout->addWidget(m_title);
    layout->addStretch(1);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(m_done);
    layout->addLayout(row);
    m_done->setDefault(true);
    connect(m_done, &QPushButton::clicked, this, [onDone = std::move(onDone)] { onDone(); });
    retranslate();
}

void ProjectSettingsView::retranslate()
{
    const QString heading =
        L10n::text(QStringLiteral("Project settings"), QStringLiteral("Настройки проекта"));
    m_title->setText(m_target.projectName ? heading + QStringLiteral(" · ") + *m_target.projectName
                                          : heading);
    m_done->setText(L10n::text(QStringLiteral("Close"), QStringLiteral("Закрыть")));
}

bool ProjectSettingsView::isSetupFile(const QString& file, const QString& project)
{
    const QString path = FilePaths::resolved(file);
    const QString root = FilePaths::resolved(project + QStringLiteral("/.quillmark-dashboard"));
    if (!FilePaths::isStrictlyInside(path, root))
        return false;
    const QStringList parts = path.mid(root.size() + 1).split(QLatin1Char('/'));
    if (!parts.isEmpty() && isEngine(parts.first()))
        return insideEngineFolder(parts.mid(1));
    if (parts.size() > 3 && parts[0] == u"source-setups" && isEngine(parts[2]))
        return insideEngineFolder(parts.mid(3));
    return false;
}

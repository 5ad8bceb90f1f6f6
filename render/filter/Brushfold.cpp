#include "render/filter/Brushfold.h"

#include "render/application/ApplicationServices.h"
#include "render/parameters/ParameterIds.h"
#include "render/parameters/ProductParameters.h"
#include "render/product/ProductIdentity.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QObject>
#include <algorithm>
#include <mutex>

using namespace ParamId;

namespace
{

// Far beyond any image, so that the intersection with the image is always the whole image.
constexpr int kInputMargin = 1000000;

constexpr int kNewLayerMode = 4;

} // namespace

Brushfold::Brushfold() : pipeline8_(this), pipeline16_(this)
{
    QVector<int> const ids = ProductMediumIds();
    media_.assign(ids.begin(), ids.end());
}

Brushfold::~Brushfold() = default;

bool Brushfold::QueryFlag2() const
{
    return true;
}

int Brushfold::QueryFlag4() const
{
    return 0;
}

bool Brushfold::QueryFlag8() const
{
    return true;
}

int Brushfold::GetNewLayerMode(int /*mode*/, ParameterMap const& /*parameters*/) const
{
    return kNewLayerMode;
}

void Brushfold::SetDefaultParameters(ParameterMap& parameters) const
{
    ::SetDefaultParameters(parameters);
}

void Brushfold::GetInputRect(IntRect const& area, IntRect const& /*documentArea*/,
                             ParameterMap const& /*parameters*/, IntRect& inputArea, double /*scale*/) const
{
    inputArea = area.Expanded(kInputMargin);
}

char const* Brushfold::GetProductIdentifier() const
{
    // Built once from the product identity, so that a renamed product changes here too; the
    // bytes live for the whole process, as a literal's would.
    static QByteArray const identifier =
        (GetProductFullName() + QLatin1Char(' ') + GetCompanyName() + QLatin1Char(' ')).toLatin1();
    return identifier.constData();
}

void Brushfold::RegisterParameters()
{
    // The registry is the process's one table, and renders read it on pool threads: a filter made
    // later (each thumbnail renderer makes its own) must not write it again while they do. It is
    // written again only when what it would hold changes: the neutral setting's names in another
    // language, or another host's layer choices. A running program has one of each; tests make
    // filters under several, with no render running.
    static std::mutex guard;
    static QString registeredFor;
    QString const wanted = QCoreApplication::translate("QApplication", "Factory Default") +
                           QLatin1Char('\n') + QCoreApplication::translate("QApplication", "Default") +
                           QLatin1Char('\n') + QString::number(GetNewLayerMode(0, ParameterMap())) +
                           QLatin1Char('\n') + QString::number(HasOutputIntensity() ? 1 : 0);
    std::lock_guard<std::mutex> lock(guard);
    if (wanted == registeredFor)
        return;
    RegisterProductParameters();
    RegisterCommonParameters();
    registeredFor = wanted;
}

QString Brushfold::GetFilterName() const
{
    return GetProductNameNoSpaces();
}

QString Brushfold::GetModeName(int mode) const
{
    for (ProductMedium const& medium : ProductMedia())
    {
        if (medium.id == mode)
            return QLatin1String(medium.word);
    }
    return GetFilterName();
}

RenderPipeline<unsigned char>* Brushfold::GetPipeline8()
{
    return &pipeline8_;
}

RenderPipeline<unsigned short>* Brushfold::GetPipeline16()
{
    return &pipeline16_;
}

bool Brushfold::ReadSettingFile(QString const& settingText, QString const& /*folderName*/,
                                ParameterMap& parameters, QString& messages)
{
    bool const complete = ReadSettingFileBase(settingText, parameters, messages);
    // The previous version had no vignette colour of its own: an imported setting fades
    // towards its canvas colour, whatever the old file said.
    if (parameters.contains(CVct) && parameters.contains(BKvc))
        parameters.insert(BKvc, parameters.value(CVct));
    return complete;
}

void Brushfold::MarkSettingUpgraded(ParameterMap& parameters, QString const& /*folderName*/)
{
    QString const locale = GetLocaleName();
    int const mode = GetIntParameter(parameters, FiMO);
    // The mark goes on the category the user sees, which may be another language's entry.
    QString const shown = GetLocalizedCategory(parameters, mode);
    QString const upgraded = QObject::tr("Upgraded");
    QVariantMap categories = GetMapParameter(parameters, SElc);
    categories.insert(locale, shown.isEmpty() ? upgraded : shown + QStringLiteral(" - ") + upgraded);
    SetParameter(parameters, SElc, categories);
    // A file keeps a language's texts only where that language has a name: without one the mark
    // would be dropped on saving, and the description shown beside it with it.
    QVariantMap names = GetMapParameter(parameters, SEls);
    QString const name = GetLocalizedSettingName(parameters, mode);
    if (!names.value(locale).toString().isEmpty() || name.isEmpty())
        return;
    names.insert(locale, name);
    SetParameter(parameters, SEls, names);
    QVariantMap descriptions = GetMapParameter(parameters, SEld);
    descriptions.insert(locale, GetStringParameter(parameters, SEde));
    SetParameter(parameters, SEld, descriptions);
}

QStringList Brushfold::GetPreviousVersionSettingsFolders(QString const& folderName) const
{
    QString const previousProduct = GetProductName() + QStringLiteral(" 3");
    auto const folderBelow = [&](QString const& root)
    {
        QString path = root + QLatin1Char('\\') + GetCompanyName() + QLatin1Char('\\') + previousProduct +
                       QLatin1Char('\\') + folderName + QLatin1Char('\\');
        return path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    };
    QString const applicationSupport = GetUserApplicationSupportFolder();
    QStringList folders{folderBelow(applicationSupport)};
    QString const userFolder = GetUserDataFolder();
    if (userFolder != applicationSupport)
        folders.append(folderBelow(userFolder));
    return folders;
}

QStringList Brushfold::GetSettingsFolderNames() const
{
    return QStringList{GetFilterName()};
}

QStringList Brushfold::GetPresetCategories() const
{
    // Not alphabetical: the importer of the previous version walks them in this order.
    return QStringList{
        QStringLiteral("Canvas"),
        QStringLiteral("ColorPencil-LayerEffect"),
        QStringLiteral("ColorPencil-Background"),
        QStringLiteral("Colors"),
        QStringLiteral("Comics-Background"),
        QStringLiteral("Comics-LayerEffect"),
        QStringLiteral("Impasto-Background"),
        QStringLiteral("Impasto-LayerEffect"),
        QStringLiteral("Ink-Background"),
        QStringLiteral("Ink-LayerEffect"),
        QStringLiteral("Lighting"),
        QStringLiteral("Paint"),
        QStringLiteral("Paint-Background"),
        QStringLiteral("Paint-LayerEffect"),
        QStringLiteral("Pastel-Background"),
        QStringLiteral("Pastel-LayerEffect"),
        QStringLiteral("PencilSketch-Background"),
        QStringLiteral("PencilSketch-LayerEffect"),
        QStringLiteral("Pointillism-Background"),
        QStringLiteral("Pointillism-LayerEffect"),
        QStringLiteral("Stylize-Background"),
        QStringLiteral("Stylize-LayerEffect"),
        QStringLiteral("Stylize-Pen"),
        QStringLiteral("Tone"),
        QStringLiteral("Vignette"),
        QStringLiteral("Watercolor-Background"),
        QStringLiteral("Watercolor-LayerEffect"),
    };
}

bool Brushfold::HasInPreviewTool() const
{
    return true;
}

int Brushfold::GetModeCount() const
{
    return static_cast<int>(media_.size());
}

std::shared_ptr<Filter> CreateBrushfoldFilter(int productCode)
{
    std::shared_ptr<Filter> filter(new Brushfold());
    filter->SetProductCode(productCode);
    filter->RegisterParameters();
    return filter;
}

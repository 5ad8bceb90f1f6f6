/*
 * Renders one photograph with the factory settings and lays the results out as a labelled grid.
 * The photograph is loaded and resampled once and shared by all renders; the settings come from
 * the factory tree, which needs the registered parameters. Rows are gathered first, one for each
 * medium and, if asked for, one for each preset group, and only then drawn, because the sheet's
 * size depends on them. Failures before the first render give a null image, while a failed render
 * or an unregistered medium only leaves a note and its mark on the sheet.
 */
#include "tools/factory-settings/ContactSheet.h"

#include "imaging/core/JzImageBuffer.h"
#include "render/filter/Brushfold.h"
#include "render/parameters/ParameterIds.h"
#include "render/parameters/ParameterRegistry.h"
#include "render/parameters/ProductParameters.h"
#include "render/pipeline/MediumFactory.h"
#include "tools/factory-settings/FactoryTree.h"
#include "tools/look/LookRender.h"

#include <QColor>
#include <QFont>
#include <QPainter>
#include <algorithm>
#include <memory>
#include <vector>

using namespace ParamId;

namespace factory
{

namespace
{

// Sizes in pixels. Draw uses them once to add up the sheet's size and again to place things, so
// both passes have to change together.
constexpr int kRowLabel = 150;
constexpr int kCaption = 18;
constexpr int kGap = 8;
constexpr int kNoteHeight = 22;
/// The memory the block size follows: fixed, so that the sheet splits the same everywhere.
constexpr std::uint64_t kMemoryMiB = 2048;

// A null picture stands for a failed render and is drawn as a red field.
struct Cell
{
    QString caption;
    QImage picture;
};

// A row without cells is drawn as a single low line with its label and note; one with cells does
// not show its note.
struct Row
{
    QString label;
    std::vector<Cell> cells;
    QString note; ///< shown in place of the cells
};

// Gives "category | name" in English, or the name alone if there is no category. The result is a
// caption, but MakeContactSheet also finds the neutral setting by it, so a change of the format
// has to be made there too.
QString SettingTitle(ParameterMap const& map)
{
    QString const category = GetMapParameter(map, SElc).value(QStringLiteral("en-us")).toString();
    QString const name = GetMapParameter(map, SEls).value(QStringLiteral("en-us")).toString();
    return category.isEmpty() ? name : category + QStringLiteral(" | ") + name;
}

QImage Draw(std::vector<Row> const& rows, int cellWidth, int cellHeight, QString const& title)
{
    // Starts at 1 so that a sheet of nothing but notes still has room for its text.
    size_t columns = 1;
    for (Row const& row : rows)
        columns = std::max(columns, row.cells.size());
    // Three columns of 200 pixels give 150 + 3 * 208 + 8 = 782.
    int const width = kRowLabel + static_cast<int>(columns) * (cellWidth + kGap) + kGap;
    // The title takes the first 28 pixels, the same value at which y starts below. One row of
    // cells 150 high and one note give 28 + 176 + 22 = 226, and the closing gap makes it 234.
    int height = 28;
    for (Row const& row : rows)
        height += row.cells.empty() ? kNoteHeight : cellHeight + kCaption + kGap;
    QImage sheet(width, height + kGap, QImage::Format_RGB32);
    sheet.fill(QColor(238, 236, 232));
    QPainter painter(&sheet);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QFont font = painter.font();
    font.setPixelSize(12);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(QRect(kGap, 4, width - 2 * kGap, 20), Qt::AlignLeft | Qt::AlignVCenter, title);
    int y = 28;
    for (Row const& row : rows)
    {
        QFont bold = font;
        bold.setBold(true);
        painter.setFont(bold);
        if (row.cells.empty())
        {
            painter.drawText(QRect(kGap, y, width - 2 * kGap, kNoteHeight), Qt::AlignLeft | Qt::AlignVCenter,
                             row.label + QStringLiteral(": ") + row.note);
            painter.setFont(font);
            y += kNoteHeight;
            continue;
        }
        painter.drawText(QRect(kGap, y, kRowLabel - 2 * kGap, cellHeight), Qt::AlignLeft | Qt::AlignVCenter,
                         row.label);
        painter.setFont(font);
        int x = kRowLabel;
        for (Cell const& cell : row.cells)
        {
            QImage const& p = cell.picture;
            // The picture keeps its proportions and is centred in the cell, so cells stay aligned
            // even where a render differs in shape.
            QImage const scaled =
                p.isNull() ? p
                           : p.scaled(cellWidth, cellHeight, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            if (scaled.isNull())
                painter.fillRect(QRect(x, y, cellWidth, cellHeight), QColor(200, 60, 60));
            else
                painter.drawImage(x + (cellWidth - scaled.width()) / 2,
                                  y + (cellHeight - scaled.height()) / 2, scaled);
            painter.drawText(QRect(x, y + cellHeight, cellWidth, kCaption),
                             Qt::AlignHCenter | Qt::AlignVCenter, cell.caption);
            x += cellWidth + kGap;
        }
        // Must match the height added for such a row above, or later rows would run past the
        // sheet's end.
        y += cellHeight + kCaption + kGap;
    }
    return sheet;
}

} // namespace

// Returns a null image if the photograph cannot be loaded or resampled or the tree cannot be
// built, with the reason in error. Problems that cost only part of the sheet go to notes.
QImage MakeContactSheet(ContactSheetOptions const& options, QString& error, QStringList& notes)
{
    PixelOrganization org;
    std::shared_ptr<JzImageBuffer> source = look::LoadPicture(options.photo, org, error);
    if (!source)
        return QImage();
    source = look::ToDepth(source, org, 1);
    source = look::Resample(source, org, options.longSide);
    if (!source)
    {
        error = QStringLiteral("cannot resample the photograph");
        return QImage();
    }
    if (!look::RegisterMedia())
        notes << QStringLiteral("a medium library failed to register; its media are skipped");

    CreateBrushfoldFilter(0); // registers the product's parameters
    // Used only after the filter has been created above, since BuildTree works from the parameters
    // registered there.
    ParameterRegistry const& registry = ParameterRegistry::Instance();
    QVector<TreeFile> files;
    if (!BuildTree(registry, files, error))
        return QImage();
    QString const filterName = QStringLiteral("Brushfold");

    // Renders the shared photograph with one set of parameters. Run answers 0 on success;
    // otherwise the cell keeps its null picture and the sheet goes on.
    auto render = [&](ParameterMap const& parameters, QString const& caption)
    {
        look::Render r;
        r.source = source;
        r.organization = org;
        r.parameters = parameters;
        r.tasks = options.tasks;
        r.memoryMiB = kMemoryMiB;
        Cell cell{caption, QImage()};
        if (r.Run() == 0)
            cell.picture = look::ToPicture(*r.output, org, r.output->bounds);
        else
            notes << QStringLiteral("%1: the render failed").arg(caption);
        return cell;
    };

    std::vector<Row> rows;
    // Stays empty if no file carries this title; if several do, the last one is used.
    ParameterMap neutral;
    for (TreeFile const& file : files)
        if (file.filterName == filterName &&
            SettingTitle(file.parameters) == QStringLiteral("Default | Factory Default"))
            neutral = file.parameters;

    for (int medium : ProductMediumIds())
    {
        QString const word = MediumWord(medium);
        // An empty option means all media; otherwise only the one whose word matches gets a row.
        if (!options.medium.isEmpty() && options.medium != word)
            continue;
        Row row{word, {}, QString()};
        if (!IsMediumRegistered(medium))
        {
            row.note = QStringLiteral("not registered yet, skipped");
            notes << word + QStringLiteral(": not registered yet, skipped");
            rows.push_back(row);
            continue;
        }
        // The setting equal to the neutral one is left out of the FiOP row; with presets on, it
        // has a row of its own further down.
        for (TreeFile const& file : files)
            if (file.filterName == filterName && GetIntParameter(file.parameters, FiMO) == medium &&
                !(medium == FiOP && file.parameters == neutral))
                row.cells.push_back(render(file.parameters, SettingTitle(file.parameters)));
        rows.push_back(row);
    }

    // These rows do not depend on options.medium; they appear even if the sheet is limited to one
    // medium.
    if (options.presets)
    {
        Row base{QStringLiteral("Factory Default"),
                 {render(neutral, QStringLiteral("Default | Factory Default"))},
                 QString()};
        rows.push_back(base);
        for (PresetGroup const& group : PresetGroups())
        {
            if (group.presetKey == BEse)
            {
                notes << group.folder + QStringLiteral(": acts only in painted detail masks, not shown");
                continue;
            }
            // Over the neutral setting's own medium where the group belongs to it.
            int const neutralMedium = GetIntParameter(neutral, FiMO);
            // The neutral medium is taken if the group lists it and it is registered, otherwise
            // the first registered one in the group's list. If there is none, shown stays at the
            // end and must not be dereferenced.
            auto shown = std::find(group.media.begin(), group.media.end(), neutralMedium);
            if (shown == group.media.end() || !IsMediumRegistered(*shown))
                shown = std::find_if(group.media.begin(), group.media.end(),
                                     [](int m) { return IsMediumRegistered(m); });
            Row row{group.folder, {}, QString()};
            if (shown != group.media.end())
                row.label += QStringLiteral("\n(") + MediumWord(*shown) + QLatin1Char(')');
            if (shown == group.media.end())
            {
                row.note = QStringLiteral("no medium that shows it is registered yet, skipped");
                rows.push_back(row);
                continue;
            }
            for (TreeFile const& file : files)
            {
                if (file.filterName != group.folder)
                    continue;
                // Each preset starts from a fresh copy of the neutral setting, so nothing carries
                // over from the one before.
                ParameterMap parameters = neutral;
                SetParameter(parameters, FiMO, *shown);
                // Only the group's own keys are taken over. Other values in the file are ignored,
                // so the picture shows the effect of this group alone.
                for (auto it = file.parameters.constBegin(); it != file.parameters.constEnd(); ++it)
                    if (group.keys.contains(it.key()))
                        SetParameter(parameters, it.key(), it.value());
                row.cells.push_back(render(parameters, SettingTitle(file.parameters)));
            }
            rows.push_back(row);
        }
    }

    int cellWidth = source->Width();
    int cellHeight = source->Height();
    // Cells shrink to the limit but do not grow beyond the rendered size. At 1200 x 900 with a
    // cell size of 300, f is 0.25 and the cell is 300 x 225. A very narrow picture could round
    // down to 0, hence the minimum of 1.
    if (std::max(cellWidth, cellHeight) > options.cellSize)
    {
        double const f = static_cast<double>(options.cellSize) / std::max(cellWidth, cellHeight);
        cellWidth = std::max(1, static_cast<int>(cellWidth * f));
        cellHeight = std::max(1, static_cast<int>(cellHeight * f));
    }
    return Draw(rows, cellWidth, cellHeight,
                QStringLiteral("%1, rendered at %2 x %3 with %4 tasks")
                    .arg(options.photo)
                    .arg(source->Width())
                    .arg(source->Height())
                    .arg(options.tasks));
}

} // namespace factory

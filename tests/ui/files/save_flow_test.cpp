// The save dialog as the standalone window's OK runs it: the real dialog, answered as a user
// would, decides which files the render writes, where, under which name and at which quality.

#include "media/MediaCatalog.h"
#include "platform/codecs/ImageCodec.h"
#include "tests/app/AppTestSupport.h"
#include "tests/ui/window/flow_support.h"
#include "ui/files/SaveDialog.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTimer>
#include <vector>

namespace
{

/// The window's services with the real save dialog: `answer` fills it in once it is up.
class DialogServices : public flowtest::FakeServices
{
public:
    std::function<void(SaveDialog&)> answer;
    int dialogsAnswered = 0;

    FilterWindow::SaveChoice RunSaveDialog(QWidget* parent, QList<int> const& selectedIds) override
    {
        // Runs inside the dialog's own event loop, once the dialog is the modal window.
        QTimer::singleShot(0,
                           [this]
                           {
                               auto* dialog = qobject_cast<SaveDialog*>(QApplication::activeModalWidget());
                               if (!dialog)
                               {
                                   ADD_FAILURE() << "the save dialog is not the modal window";
                                   if (QWidget* modal = QApplication::activeModalWidget())
                                       modal->close();
                                   return;
                               }
                               ++dialogsAnswered;
                               answer(*dialog);
                           });
        return FilterWindow::FlowServices::RunSaveDialog(parent, selectedIds);
    }
};

/// The quantisation tables of a JPEG file: every DQT segment's bytes, in file order.
QByteArray QuantisationTables(QString const& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray const bytes = file.readAll();
    QByteArray tables;
    int at = 2; // after the start-of-image marker
    while (at + 4 <= bytes.size() && static_cast<unsigned char>(bytes[at]) == 0xFF)
    {
        auto const marker = static_cast<unsigned char>(bytes[at + 1]);
        int const length =
            (static_cast<unsigned char>(bytes[at + 2]) << 8) | static_cast<unsigned char>(bytes[at + 3]);
        if (marker == 0xDA) // the scan starts: no tables after it in a baseline file
            break;
        if (marker == 0xDB)
            tables += bytes.mid(at + 4, length - 2);
        at += 2 + length;
    }
    return tables;
}

/// A small grey JPEG written by the program's encoder at a 0-to-1 quality.
QString ReferenceJpeg(QString const& path, float quality)
{
    platform::codecs::EncodeRequest request;
    request.format = platform::codecs::ImageFormat::Jpeg;
    request.width = 8;
    request.height = 8;
    request.bitsPerComponent = 8;
    platform::codecs::ImageProperties properties;
    properties.lossyCompressionQuality = quality;
    request.properties = &properties;
    std::vector<unsigned char> const row(8 * 3, 128);
    platform::codecs::EncodeImage(path.toStdString(), request,
                                  [&](int) -> void const* { return row.data(); });
    return path;
}

class SaveFlowTest : public flowtest::FacadeFixture
{
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(RegisterAllMedia()); }
};

TEST_F(SaveFlowTest, TwoJpegsAreWrittenWhereTheDialogSaysAtItsQuality)
{
    QTemporaryDir sources;
    QTemporaryDir output;
    QTemporaryDir scratch;
    ASSERT_TRUE(sources.isValid() && output.isValid() && scratch.isValid());
    for (QString const name : {"a", "b"})
    {
        QString const path = sources.path() + "/" + name + ".jpg";
        apptest::WritePicture(path, 40, 30, 8, true);
        host.AddImage(name == QLatin1String("a") ? 10 : 11, path, Current());
    }

    flowtest::FlowWindow window;
    auto services = std::make_unique<DialogServices>();
    DialogServices* dialogServices = services.get();
    services->answer = [&](SaveDialog& dialog)
    {
        dialog.folderPicker = [&](QWidget*, QString const&, QString const&) { return output.path(); };
        dialog.otherFolderButton->click();
        dialog.suffixField->setText("-x");
        EXPECT_EQ(dialog.jpegSlider->value(), 80);
        EXPECT_FALSE(dialog.jpegRow->isHidden());
        dialog.saveButton->click();
    };
    window.SetFlowServices(std::move(services));
    window.Finishing().SetButtons(new QPushButton(QStringLiteral("OK"), &window),
                                  new QPushButton(QStringLiteral("Quit"), &window));
    window.show();
    window.OnOk();

    EXPECT_EQ(dialogServices->dialogsAnswered, 1);
    EXPECT_TRUE(dialogServices->renderErrors.isEmpty())
        << dialogServices->renderErrors.join("\n").toStdString();
    ASSERT_EQ(QDir(output.path()).entryList(QDir::Files, QDir::Name), (QStringList{"a-x.jpg", "b-x.jpg"}));

    // The slider's 80 is libjpeg's quality 64; 80 itself would give other tables.
    QByteArray const at64 = QuantisationTables(ReferenceJpeg(scratch.filePath("64.jpg"), 0.64f));
    QByteArray const at80 = QuantisationTables(ReferenceJpeg(scratch.filePath("80.jpg"), 0.80f));
    ASSERT_FALSE(at64.isEmpty());
    ASSERT_NE(at64, at80);
    for (QString const name : {"a-x.jpg", "b-x.jpg"})
        EXPECT_EQ(QuantisationTables(output.path() + "/" + name), at64) << name.toStdString();
}

} // namespace

BRUSHFOLD_CONTROL_TEST_MAIN

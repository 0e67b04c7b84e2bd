#include "ui/prompter.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QGridLayout>
#include <QInputDialog>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPointer>
#include <QPrinter>

#include <algorithm>
#include <utility>

#include "ui/folder_chooser.h"
#include "ui/text_conversions.h"

namespace harlowen {
namespace {

// A box over a window that is not shown (a hidden status window acting from the main menu)
// would be placed where that window last was, or in the screen's corner: the active window
// holds it instead.
QWidget* Owner(QWidget* parent) {
  if (parent != nullptr && parent->window()->isVisible()) return parent;
  QWidget* active = QApplication::activeWindow();
  return active != nullptr ? active : parent;
}

std::string FileBytes(const QString& name) {
  const QByteArray bytes = QFile::encodeName(name);
  return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

QString FileText(const std::string& name) { return QFile::decodeName(QByteArray(name.data(), static_cast<qsizetype>(name.size()))); }

// On a box while RunModal waits for its answer.
constexpr char kRunModal[] = "harlowenRunModal";
// On a window while HideForAWhile has it hidden.
constexpr char kHiddenForAWhile[] = "harlowenHiddenForAWhile";

// Ends the wait when the program hides the box, unless only for a while. A hide the window
// system sends (the box, or the window it belongs to, minimised) leaves it open: it comes back
// with its window, still waiting, as with exec().
class HideWatch : public QObject {
 public:
  HideWatch(QEventLoop& loop, QDialog& box) : loop_(loop), box_(box) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == &box_ && event->type() == QEvent::Hide && !event->spontaneous() &&
        !box_.property(kHiddenForAWhile).toBool()) {
      loop_.exit();
    }
    return false;
  }

 private:
  QEventLoop& loop_;
  QDialog& box_;
};

// What exec() does, but a box hidden with the program's windows goes on waiting: exec() would
// end it with its negative answer.
int RunModal(QDialog& box) {
  const bool deleteOnClose = box.testAttribute(Qt::WA_DeleteOnClose);
  box.setAttribute(Qt::WA_DeleteOnClose, false);
  const bool wasShowModal = box.testAttribute(Qt::WA_ShowModal);
  box.setAttribute(Qt::WA_ShowModal, true);
  box.setResult(0);
  QEventLoop loop;
  HideWatch watch(loop, box);
  box.installEventFilter(&watch);
  QPointer<QDialog> guard(&box);
  QObject::connect(&box, &QDialog::finished, &loop, [&loop] { loop.exit(); });
  QObject::connect(&box, &QObject::destroyed, &loop, [&loop] { loop.exit(); });
  box.setProperty(kRunModal, true);
  box.show();
  // Closed as it was shown (a box answered from its show event).
  if (box.isVisible()) loop.exec(QEventLoop::DialogExec);
  if (!guard) return QDialog::Rejected;
  box.removeEventFilter(&watch);
  box.setProperty(kRunModal, QVariant());
  box.setAttribute(Qt::WA_ShowModal, wasShowModal);
  const int result = box.result();
  if (deleteOnClose) delete &box;
  return result;
}

}  // namespace

void HideForAWhile(QWidget& window) {
  window.setProperty(kHiddenForAWhile, true);
  window.hide();
}

void ShowAgain(QWidget& window) {
  window.setProperty(kHiddenForAWhile, QVariant());
  window.show();
}

bool AnswersAfterHiding(const QWidget& window) { return window.property(kRunModal).toBool(); }

QString ReplyButtonText(MessageReply reply) {
  switch (reply) {
    case MessageReply::Yes: return QStringLiteral("&Yes");
    case MessageReply::No: return QStringLiteral("&No");
    case MessageReply::Ok: return QStringLiteral("OK");
    case MessageReply::Cancel: return QStringLiteral("Cancel");
  }
  return {};
}

int TitleWidth(const QWidget& window) {
  // The bar's font is the desktop's; the window's own, a little wider, stands in for it.
  constexpr int kBarRoom = 140;
  return window.fontMetrics().horizontalAdvance(window.windowTitle()) * 11 / 10 + kBarRoom;
}

MessageReply QtPrompter::Message(QWidget* parent, MessageStyle style, const std::string& caption,
                                 const std::string& text) {
  QMessageBox box(Owner(parent));
  box.setWindowTitle(BytesToText(caption));
  box.setText(BytesToText(text));
  box.setTextFormat(Qt::PlainText);
  switch (style.icon) {
    case MessageIcon::None: box.setIcon(QMessageBox::NoIcon); break;
    case MessageIcon::Information: box.setIcon(QMessageBox::Information); break;
    case MessageIcon::Warning: box.setIcon(QMessageBox::Warning); break;
    case MessageIcon::Error: box.setIcon(QMessageBox::Critical); break;
    case MessageIcon::Question: box.setIcon(QMessageBox::Question); break;
  }
  switch (style.buttons) {
    case MessageButtons::Ok:
      box.setStandardButtons(QMessageBox::Ok);
      box.setEscapeButton(QMessageBox::Ok);
      break;
    case MessageButtons::OkCancel:
      box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
      box.setDefaultButton(style.defaultNegative ? QMessageBox::Cancel : QMessageBox::Ok);
      box.setEscapeButton(QMessageBox::Cancel);
      break;
    case MessageButtons::YesNo:
      box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
      box.setDefaultButton(style.defaultNegative ? QMessageBox::No : QMessageBox::Yes);
      box.setEscapeButton(QMessageBox::No);
      break;
  }
  // The same texts whatever the desktop's theme would give.
  for (const auto& [standard, reply] : {std::pair{QMessageBox::Yes, MessageReply::Yes}, std::pair{QMessageBox::No, MessageReply::No},
                                        std::pair{QMessageBox::Ok, MessageReply::Ok},
                                        std::pair{QMessageBox::Cancel, MessageReply::Cancel}}) {
    if (QAbstractButton* button = box.button(standard)) button->setText(ReplyButtonText(reply));
  }
  // A message box sizes itself to its text; an empty row as wide as the caption needs holds it.
  if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
    grid->addItem(new QSpacerItem(TitleWidth(box), 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0,
                  1, grid->columnCount());
  }
  const int result = RunModal(box);
  switch (result) {
    case QMessageBox::Yes: return MessageReply::Yes;
    case QMessageBox::No: return MessageReply::No;
    case QMessageBox::Cancel: return MessageReply::Cancel;
    case QMessageBox::Ok: return MessageReply::Ok;
    default:
      return style.buttons == MessageButtons::YesNo     ? MessageReply::No
             : style.buttons == MessageButtons::OkCancel ? MessageReply::Cancel
                                                         : MessageReply::Ok;
  }
}

std::optional<std::string> QtPrompter::Input(QWidget* parent, const std::string& caption, const std::string& prompt,
                                             const std::string& initial) {
  QInputDialog dialog(Owner(parent));
  dialog.setWindowTitle(BytesToText(caption));
  dialog.setLabelText(BytesToText(prompt));
  dialog.setTextValue(BytesToText(initial));
  // The dialog's layout holds it to its contents' size: the text field carries the width.
  if (auto* edit = dialog.findChild<QLineEdit*>()) {
    const QMargins margins = dialog.layout() != nullptr ? dialog.layout()->contentsMargins() : QMargins();
    edit->setMinimumWidth(TitleWidth(dialog) - margins.left() - margins.right());
  }
  if (RunModal(dialog) != QDialog::Accepted) return std::nullopt;
  const QString text = dialog.textValue();
  // An unedited proposal goes back as the bytes it came from.
  if (text == BytesToText(initial)) return initial;
  return TextToBytes(text);
}

std::optional<std::string> QtPrompter::OpenFileName(QWidget* parent, const std::string& caption,
                                                    const std::string& start, const std::string& filter) {
  const QString name = QFileDialog::getOpenFileName(Owner(parent), BytesToText(caption), FileText(start),
                                                    BytesToText(filter));
  if (name.isEmpty()) return std::nullopt;
  return FileBytes(name);
}

std::optional<std::string> QtPrompter::SaveFileName(QWidget* parent, const std::string& caption,
                                                    const std::string& start, const std::string& filter) {
  const QString name = QFileDialog::getSaveFileName(Owner(parent), BytesToText(caption), FileText(start),
                                                    BytesToText(filter));
  if (name.isEmpty()) return std::nullopt;
  return FileBytes(name);
}

std::optional<std::string> QtPrompter::Folder(QWidget* parent, const std::string& start) {
  std::string path = start;
  TFormBrowse browse(Owner(parent), &path, *this);
  if (Exec(browse) != QDialog::Accepted) return std::nullopt;
  return path;
}

std::unique_ptr<QPrinter> QtPrompter::Printer(QWidget* parent) {
  auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
  QPrintDialog dialog(printer.get(), Owner(parent));
  if (dialog.exec() != QDialog::Accepted) return nullptr;
  return printer;
}

int QtPrompter::Exec(QDialog& dialog) {
  if (!dialog.parentWidget()) {
    if (QWidget* owner = QApplication::activeWindow(); owner && owner != &dialog) {
      dialog.setParent(owner, dialog.windowFlags() | Qt::Dialog);
    }
  }
  dialog.setMinimumWidth(std::max(dialog.minimumWidth(), TitleWidth(dialog)));
  return RunModal(dialog);
}

}  // namespace harlowen

#include <QAbstractButton>
#include <QApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>
#include <string>

#include "qtsupport/qt_test_support.h"
#include "ui/prompter.h"

namespace harlowen {
namespace {

// The real prompter runs real modal loops; this answers the box that opens from inside it.
void AnswerModal(std::function<void(QWidget*)> answer) {
  auto* timer = new QTimer;
  QObject::connect(timer, &QTimer::timeout, [timer, answer] {
    if (QWidget* modal = QApplication::activeModalWidget()) {
      timer->stop();
      timer->deleteLater();
      answer(modal);
    }
  });
  timer->start(5);
}

class QtPrompterTest : public test::WindowTest {
 protected:
  QtPrompter prompter_;
};

TEST_F(QtPrompterTest, MessageShowsTheBytesAndAnswersThePressedButton) {
  struct Case {
    MessageButtons buttons;
    QMessageBox::StandardButton press;
    MessageReply reply;
  } cases[] = {
      {MessageButtons::YesNo, QMessageBox::No, MessageReply::No},
      {MessageButtons::YesNo, QMessageBox::Yes, MessageReply::Yes},
      {MessageButtons::OkCancel, QMessageBox::Cancel, MessageReply::Cancel},
      {MessageButtons::Ok, QMessageBox::Ok, MessageReply::Ok},
  };
  for (const auto& c : cases) {
    QString title, text;
    AnswerModal([&](QWidget* w) {
      auto* box = qobject_cast<QMessageBox*>(w);
      ASSERT_NE(box, nullptr);
      title = box->windowTitle();
      text = box->text();
      box->button(c.press)->click();
    });
    EXPECT_EQ(prompter_.Message(nullptr, {c.buttons, MessageIcon::Question}, "Confirm", "Delete caf\xe9 100%s?"),
              c.reply);
    EXPECT_EQ(title, "Confirm");
    EXPECT_EQ(text, QString::fromUtf8("Delete caf\xc3\xa9 100%s?"));
  }
}

TEST_F(QtPrompterTest, InputGivesTheTypedTextOrNothingAndUneditedBytesBack) {
  AnswerModal([](QWidget* w) {
    auto* dialog = qobject_cast<QInputDialog*>(w);
    ASSERT_NE(dialog, nullptr);
    dialog->setTextValue(QString::fromUtf8("gr\xc3\xbc\xc3\x9f"));
    dialog->accept();
  });
  EXPECT_EQ(prompter_.Input(nullptr, "Rename", "New name:", "old"), "gr\xc3\xbc\xc3\x9f");

  AnswerModal([](QWidget* w) { qobject_cast<QDialog*>(w)->accept(); });
  EXPECT_EQ(prompter_.Input(nullptr, "Rename", "New name:", "alt\xe9"), "alt\xe9");

  AnswerModal([](QWidget* w) { qobject_cast<QDialog*>(w)->reject(); });
  EXPECT_EQ(prompter_.Input(nullptr, "Rename", "New name:", "old"), std::nullopt);
}

// Every box is wide enough for its whole caption; a question whose Yes cannot be undone
// defaults to No.
TEST_F(QtPrompterTest, BoxesFitTheirCaptionsAndMayDefaultToNo) {
  const std::string caption = "Add black string to the list of strings that lock posts out";
  int messageWidth = 0, inputWidth = 0, needed = 0;
  QAbstractButton* defaultButton = nullptr;
  QAbstractButton* noButton = nullptr;
  AnswerModal([&](QWidget* w) {
    auto* box = qobject_cast<QMessageBox*>(w);
    ASSERT_NE(box, nullptr);
    messageWidth = box->width();
    needed = TitleWidth(*box);
    defaultButton = box->defaultButton();
    noButton = box->button(QMessageBox::No);
    box->button(QMessageBox::No)->click();
  });
  EXPECT_EQ(prompter_.Message(nullptr, {MessageButtons::YesNo, MessageIcon::Question, true}, caption, "Delete?"),
            MessageReply::No);
  EXPECT_GE(messageWidth, needed);
  EXPECT_GT(needed, 300);
  EXPECT_EQ(defaultButton, noButton);

  AnswerModal([&](QWidget* w) {
    inputWidth = w->width();
    qobject_cast<QDialog*>(w)->reject();
  });
  prompter_.Input(nullptr, caption, "String:", "");
  EXPECT_GE(inputWidth, needed);
}

// Every question box answers the same keys: Alt+Y and Alt+N, Return for its default, Escape.
TEST_F(QtPrompterTest, BoxesAnswerTheirMnemonicsReturnAndEscape) {
  struct Case {
    MessageButtons buttons;
    int key;
    Qt::KeyboardModifiers mods;
    MessageReply reply;
  } cases[] = {
      {MessageButtons::YesNo, Qt::Key_Y, Qt::AltModifier, MessageReply::Yes},
      {MessageButtons::YesNo, Qt::Key_N, Qt::AltModifier, MessageReply::No},
      {MessageButtons::YesNo, Qt::Key_Escape, {}, MessageReply::No},
      {MessageButtons::OkCancel, Qt::Key_Return, {}, MessageReply::Ok},
      {MessageButtons::OkCancel, Qt::Key_Escape, {}, MessageReply::Cancel},
  };
  for (const auto& c : cases) {
    AnswerModal([&](QWidget* w) {
      // A box is not yet active when it first shows, and Alt+letter reaches only the active one.
      w->activateWindow();
      if (!QTest::qWaitForWindowActive(w)) ADD_FAILURE() << "the box never became active";
      QTest::keyClick(w, static_cast<Qt::Key>(c.key), c.mods);
      // A key the box ignores fails the case instead of leaving it open for ever.
      QTimer::singleShot(10000, w, [w, key = c.key] {
        ADD_FAILURE() << "key " << key << " left the box open";
        w->close();
      });
    });
    EXPECT_EQ(prompter_.Message(nullptr, {c.buttons, MessageIcon::Question}, "Confirm", "Go on?"), c.reply) << c.key;
  }
}

// Hidden with the program's windows (the boss key), a box waits for its answer and comes back
// modal; minimised (alone, or with the window it belongs to) it waits too, as under exec(); hidden
// any other way it ends with its negative answer, as exec() ends it.
TEST_F(QtPrompterTest, ABoxHiddenForAWhileOrMinimisedWaitsForItsAnswer) {
  QDialog dialog;
  const struct {
    const char* what;
    std::function<int()> run;  // the answer, as a number
    std::function<void(QWidget*)> answerYes;
    int yes, no;
  } kinds[] = {
      {"message",
       [&] {
         return static_cast<int>(prompter_.Message(nullptr, {MessageButtons::YesNo, MessageIcon::Question}, "Confirm!",
                                                   "Move it?"));
       },
       [](QWidget* w) { qobject_cast<QMessageBox*>(w)->button(QMessageBox::Yes)->click(); },
       static_cast<int>(MessageReply::Yes), static_cast<int>(MessageReply::No)},
      {"dialog", [&] { return prompter_.Exec(dialog); }, [](QWidget* w) { qobject_cast<QDialog*>(w)->accept(); },
       QDialog::Accepted, QDialog::Rejected},
  };
  enum class Hiding { ForAWhile, Minimised, Hidden };
  for (const auto& kind : kinds) {
    for (const Hiding hiding : {Hiding::ForAWhile, Hiding::Minimised, Hiding::Hidden}) {
      SCOPED_TRACE(std::string(kind.what) + (hiding == Hiding::ForAWhile   ? ", hidden for a while"
                                             : hiding == Hiding::Minimised ? ", minimised"
                                                                           : ", hidden"));
      QPointer<QWidget> box;
      bool shownAgain = false;
      AnswerModal([&](QWidget* w) {
        box = w;
        EXPECT_TRUE(AnswersAfterHiding(*w));
        switch (hiding) {
          case Hiding::ForAWhile: HideForAWhile(*w); break;
          // As the window system minimises it: a spontaneous hide, the box still open.
          case Hiding::Minimised: w->setWindowState(w->windowState() | Qt::WindowMinimized); break;
          case Hiding::Hidden: w->hide(); break;
        }
        // From whatever loop runs next: the box's own while it still waits.
        QTimer::singleShot(10, [&] {
          shownAgain = true;
          if (box.isNull() || !AnswersAfterHiding(*box)) return;
          if (hiding == Hiding::Minimised) {
            box->setWindowState(box->windowState() & ~Qt::WindowMinimized);
          } else {
            ShowAgain(*box);
          }
          EXPECT_TRUE(box->isVisible());
          EXPECT_EQ(QApplication::activeModalWidget(), box.data());
          kind.answerYes(box);
        });
      });
      EXPECT_EQ(kind.run(), hiding == Hiding::Hidden ? kind.no : kind.yes);
      ASSERT_TRUE(test::SpinUntil([&] { return shownAgain; }));
      if (box) {
        EXPECT_FALSE(AnswersAfterHiding(*box));
      }
    }
  }
}

TEST_F(QtPrompterTest, FolderRunsTheFolderChooser) {
  AnswerModal([&](QWidget* w) {
    EXPECT_EQ(w->windowTitle(), "Select Directory");
    w->findChild<QLineEdit*>("EditBrowseName")->setText(QString::fromStdString(StartFolder() + "/typed"));
    w->findChild<QPushButton*>("ButtonOk")->click();
  });
  EXPECT_EQ(prompter_.Folder(nullptr, StartFolder()), StartFolder() + "/typed");

  AnswerModal([](QWidget* w) { w->findChild<QPushButton*>("ButtonCancel")->click(); });
  EXPECT_EQ(prompter_.Folder(nullptr, StartFolder()), std::nullopt);
}

}  // namespace
}  // namespace harlowen

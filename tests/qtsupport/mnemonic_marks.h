#pragma once
// Finds texts in which Qt would take a literal "&" for a mnemonic mark: buttons, check boxes,
// group boxes, tabs, menu entries and labels with a buddy show "a & b" as "a _b" (an underlined
// space). Such a "&" stands before a space, a punctuation mark or the end, or is a second mark in
// one text; a literal "&" is written "&&". Header-only, so window-shots can check every window.
#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QAbstractButton>
#include <QTabBar>
#include <QWidget>

#include <string>
#include <vector>

namespace harlowen::test {

// True when `text` holds a "&" that Qt reads as a mnemonic mark though it cannot be meant as one.
inline bool HasStrayMnemonicMark(const QString& text) {
  int marks = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] != QLatin1Char('&')) continue;
    if (i + 1 < text.size() && text[i + 1] == QLatin1Char('&')) {
      ++i;
      continue;
    }
    if (i + 1 == text.size() || !text[i + 1].isLetterOrNumber()) return true;
    if (++marks > 1) return true;
  }
  return false;
}

// What Qt shows for a text with mnemonic marks: "&&" as "&", a single mark dropped.
inline QString ShownMnemonicText(const QString& text) {
  QString shown;
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] == QLatin1Char('&') && i + 1 < text.size()) ++i;
    else if (text[i] == QLatin1Char('&')) continue;
    shown += text[i];
  }
  return shown;
}

// "<class> <objectName>: <text>" for every control of `window` (its child windows, menus and
// actions included) whose text has a stray mark.
inline std::vector<std::string> StrayMnemonicMarks(const QWidget& window) {
  std::vector<std::string> found;
  auto check = [&](const QObject& owner, const QString& text) {
    if (!HasStrayMnemonicMark(text)) return;
    found.push_back(std::string(owner.metaObject()->className()) + " " + owner.objectName().toStdString() + ": " +
                    text.toStdString());
  };
  for (const QAbstractButton* b : window.findChildren<QAbstractButton*>()) check(*b, b->text());
  for (const QGroupBox* g : window.findChildren<QGroupBox*>()) check(*g, g->title());
  for (const QLabel* l : window.findChildren<QLabel*>()) {
    if (l->buddy() != nullptr) check(*l, l->text());
  }
  for (const QTabBar* t : window.findChildren<QTabBar*>()) {
    for (int i = 0; i < t->count(); ++i) check(*t, t->tabText(i));
  }
  for (const QMenu* m : window.findChildren<QMenu*>()) check(*m, m->title());
  for (const QAction* a : window.findChildren<QAction*>()) check(*a, a->text());
  for (const QAction* a : window.actions()) check(*a, a->text());
  return found;
}

}  // namespace harlowen::test

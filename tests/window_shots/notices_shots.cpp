/*
 * Builds the pause, graceful-stop and connection-refused notices with no parent; the last is
 * handed a server reply, CRLF included, to display.
 */
#include "ui/notices.h"
#include "window_shots/window_shots.h"

namespace harlowen::shots {

HARLOWEN_WINDOW_SHOT(TFormPause) { return std::make_unique<TFormPause>(nullptr); }

HARLOWEN_WINDOW_SHOT(TFormGracefulStop) { return std::make_unique<TFormGracefulStop>(nullptr); }

HARLOWEN_WINDOW_SHOT(TFormConnRefused) {
  auto notice = std::make_unique<TFormConnRefused>(nullptr);
  notice->ShowRefused("502 You have reached the maximum of 4 connections for news.example.com\r\n");
  return notice;
}

}  // namespace harlowen::shots

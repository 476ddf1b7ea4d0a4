// The window framework on a real (Wine's) window system: how a form meets its
// window, and the modal run with its end and the release afterwards.
#include "forms/forms.h"

#include <gtest/gtest.h>

#include <string>

namespace forms {
namespace {

TFormDesign SmallDesign() {
  TFormDesign design;
  design.Left = 40;
  design.Top = 30;
  design.ClientSize = TSize{120, 50};
  design.Caption = "forms test";
  return design;
}

// Takes every message waiting for this thread, as a host's own loop would.
void DispatchPending() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

// The form is attached while its window is still being created: messages
// sent from inside CreateWindowEx reach it, with its handle and title in place.
TEST(TForm, HandlesMessagesFromTheWindowsCreationOn) {
  TForm form(SmallDesign());
  bool created = false;
  std::string title_at_create;
  form.SetMessageHandler(WM_CREATE, [&](WPARAM, LPARAM) {
    created = true;
    char title[64] = {};
    GetWindowTextA(form.Handle(), title, sizeof title);
    title_at_create = title;
  });
  HWND window = form.Handle();
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(created);
  EXPECT_EQ(title_at_create, "forms test");
  EXPECT_FALSE(form.Visible());
  RECT rect{};
  GetWindowRect(window, &rect);
  EXPECT_EQ(rect.left, 40);
  EXPECT_EQ(rect.top, 30);
  EXPECT_EQ(rect.right - rect.left, 120) << "a borderless form is its client size";
  EXPECT_EQ(rect.bottom - rect.top, 50);
}

// Set while the form object lives; cleared by its destructor.
class WatchedForm final : public TForm {
 public:
  explicit WatchedForm(bool* alive) : TForm(SmallDesign()), alive_(alive) { *alive_ = true; }
  ~WatchedForm() override { *alive_ = false; }

 private:
  bool* alive_;
};

TEST(TForm, ModalRunEndsAfterTheRunningHandlerThenReleasesByPostedMessage) {
  constexpr UINT kStart = WM_APP + 7;
  bool alive = false;
  auto* form = new WatchedForm(&alive);
  std::string trace;
  form->OnShow = [&] {
    trace += form->Visible() ? "show(visible) " : "show ";
    PostMessageA(form->Handle(), kStart, 0, 0);
  };
  form->SetMessageHandler(kStart, [&](WPARAM, LPARAM) {
    trace += form->Visible() ? "start(visible) " : "start ";
    form->SetModalResult(mrCancel);
    trace += "handler-ends ";
  });
  form->OnClose = [&](TCloseAction& action) {
    trace += "close ";
    action = caFree;
  };

  EXPECT_EQ(form->RunModal(), mrCancel);
  EXPECT_EQ(trace, "show start(visible) handler-ends close ");
  HWND window = form->Handle();
  EXPECT_TRUE(alive) << "released only when the posted request is dispatched";
  EXPECT_TRUE(IsWindow(window));
  EXPECT_FALSE(IsWindowVisible(window));

  DispatchPending();
  EXPECT_FALSE(alive);
  EXPECT_FALSE(IsWindow(window));
}

}  // namespace
}  // namespace forms

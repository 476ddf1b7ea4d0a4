#include "forms/forms.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "forms/jpeg_picture.h"

extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace forms {

namespace {

const char kWindowClass[] = "qStaveForm";

// Wine hands a thread's drawing to the X server only when that thread next
// looks at its message queue, so a window painted inside a handler that then
// blocks would stay black. Peeking for this message, which nothing sends,
// looks at the queue and takes nothing from it.
constexpr UINT kNoSuchMessage = WM_APP + 0x3F01;

RECT ToRect(const TBounds& b) { return RECT{b.Left, b.Top, b.Left + b.Width, b.Top + b.Height}; }

bool RegisterWindowClass(WNDPROC procedure) {
  WNDCLASSEXA existing{};
  existing.cbSize = sizeof existing;
  if (GetClassInfoExA(ThisModule(), kWindowClass, &existing)) return true;
  WNDCLASSEXA cls{};
  cls.cbSize = sizeof cls;
  cls.lpfnWndProc = procedure;
  cls.hInstance = ThisModule();
  cls.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
  cls.lpszClassName = kWindowClass;
  return RegisterClassExA(&cls) != 0;
}

// The thread's visible, enabled top-level windows other than `self`,
// disabled; the list is what must be enabled again.
struct DisableContext {
  HWND self;
  std::vector<HWND> disabled;
};

BOOL CALLBACK DisableOne(HWND window, LPARAM param) {
  auto* context = reinterpret_cast<DisableContext*>(param);
  if (window != context->self && IsWindowVisible(window) && IsWindowEnabled(window)) {
    EnableWindow(window, FALSE);
    context->disabled.push_back(window);
  }
  return TRUE;
}

// The screen's device context for as long as it is in scope; nullptr when
// the screen cannot be had.
class ScreenDC {
 public:
  ScreenDC() : dc_(GetDC(nullptr)) {}
  ScreenDC(const ScreenDC&) = delete;
  ScreenDC& operator=(const ScreenDC&) = delete;
  ~ScreenDC() {
    if (dc_ != nullptr) ReleaseDC(nullptr, dc_);
  }
  HDC Get() const { return dc_; }

 private:
  HDC dc_;
};

}  // namespace

HINSTANCE ThisModule() { return reinterpret_cast<HINSTANCE>(&__ImageBase); }

void ReleaseWindowClass() { UnregisterClassA(kWindowClass, ThisModule()); }

void GdiObject::Reset(HGDIOBJ object) {
  if (object_ != nullptr) DeleteObject(object_);
  object_ = object;
}

// ---------------------------------------------------------------- TFont

TFont::TFont(const TFontDesign& design) : design_(design) { SetHeight(design.Height); }

void TFont::SetHeight(int height) {
  design_.Height = height;
  font_.Reset(CreateFontA(design_.Height, 0, 0, 0, design_.Bold ? FW_BOLD : FW_NORMAL, design_.Italic, FALSE,
                          FALSE, design_.Charset, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                          DEFAULT_QUALITY, DEFAULT_PITCH, design_.Name.c_str()));
}

TSize TFont::Measure(const std::string& text) const {
  const ScreenDC screen;
  if (screen.Get() == nullptr || font_.Get() == nullptr) return TSize{};
  HGDIOBJ old = SelectObject(screen.Get(), font_.Get());
  SIZE size{};
  const bool measured =
      GetTextExtentPoint32A(screen.Get(), text.data(), static_cast<int>(text.size()), &size) != 0;
  SelectObject(screen.Get(), old);
  return measured ? TSize{size.cx, size.cy} : TSize{};
}

// ---------------------------------------------------------------- TControl

TControl::TControl(TForm& parent) : parent_(parent) { parent_.Register(this); }

TControl::~TControl() { parent_.Unregister(this); }

void TControl::SetBounds(const TBounds& bounds) {
  if (bounds == bounds_) return;
  Invalidate();
  bounds_ = bounds;
  Invalidate();
}

void TControl::Invalidate() const { parent_.InvalidateBounds(bounds_); }

void TControl::ChangeScale(TScaleRatio ratio) { SetBounds(ScaleBounds(bounds_, ratio)); }

// ---------------------------------------------------------------- TImage

bool TImage::LoadJpeg(const uint8_t* data, size_t size) {
  placed_.Reset(nullptr);
  placed_size_ = TSize{};
  const bool decoded = DecodeJpeg(data, size, &picture_);
  Invalidate();
  return decoded;
}

bool TImage::LoadJpegResource(int id) {
  HRSRC found = FindResourceA(ThisModule(), MAKEINTRESOURCEA(id), reinterpret_cast<LPCSTR>(RT_RCDATA));
  HGLOBAL loaded = found != nullptr ? LoadResource(ThisModule(), found) : nullptr;
  const void* data = loaded != nullptr ? LockResource(loaded) : nullptr;
  return data != nullptr &&
         LoadJpeg(static_cast<const uint8_t*>(data), SizeofResource(ThisModule(), found));
}

void TImage::PreparePlaced(HDC dc) {
  const TSize own{picture_.Width, picture_.Height};
  const TSize size = Proportional ? ProportionalSize(own, TSize{bounds_.Width, bounds_.Height}) : own;
  if (placed_.Get() != nullptr && size == placed_size_) return;
  placed_.Reset(nullptr);
  placed_size_ = size;
  if (size.Width <= 0 || size.Height <= 0) return;

  const TPixels pixels = size == own ? picture_ : ResamplePixels(picture_, size.Width, size.Height);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = size.Width;
  info.bmiHeader.biHeight = -size.Height;  // top-down rows
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bitmap == nullptr) return;
  placed_.Reset(bitmap);
  // The pixels are in the DIB's own order; only its rows are padded to whole
  // 32-bit words.
  const size_t row_bytes = static_cast<size_t>(size.Width) * 3;
  const size_t stride = (row_bytes + 3) & ~static_cast<size_t>(3);
  auto* out = static_cast<uint8_t*>(bits);
  for (int y = 0; y < size.Height; ++y) {
    std::memcpy(out + stride * y, &pixels.Bgr[row_bytes * y], row_bytes);
  }
}

void TImage::Paint(HDC dc) {
  PreparePlaced(dc);
  if (placed_.Get() == nullptr) return;
  HDC source = CreateCompatibleDC(dc);
  if (source == nullptr) return;
  HGDIOBJ old = SelectObject(source, placed_.Get());
  const int saved = SaveDC(dc);
  IntersectClipRect(dc, bounds_.Left, bounds_.Top, bounds_.Left + bounds_.Width,
                    bounds_.Top + bounds_.Height);
  BitBlt(dc, bounds_.Left, bounds_.Top, placed_size_.Width, placed_size_.Height, source, 0, 0, SRCCOPY);
  RestoreDC(dc, saved);
  SelectObject(source, old);
  DeleteDC(source);
}

// ---------------------------------------------------------------- TLabel

TLabel::TLabel(TForm& parent, const TFontDesign& font) : TControl(parent), font_(font) {}

void TLabel::SetCaption(const std::string& caption) {
  if (caption == caption_) return;
  caption_ = caption;
  Invalidate();
  AdjustSize();
}

void TLabel::AdjustSize() {
  if (!AutoSize) return;
  // An empty label keeps the height of a line and no width.
  const TSize size = font_.Measure(caption_.empty() ? std::string(" ") : caption_);
  if (size.Height == 0) return;
  SetBounds(TBounds{bounds_.Left, bounds_.Top, caption_.empty() ? 0 : size.Width, size.Height});
}

void TLabel::ChangeScale(TScaleRatio ratio) {
  TControl::ChangeScale(ratio);
  font_.SetHeight(ScaleFontHeight(font_.Design().Height, ratio));
  AdjustSize();
}

void TLabel::Paint(HDC dc) {
  const int saved = SaveDC(dc);
  SelectObject(dc, font_.Handle());
  SetTextColor(dc, font_.Design().Color);
  SetBkMode(dc, Transparent ? TRANSPARENT : OPAQUE);
  RECT rect = ToRect(bounds_);
  // TextOutA turns the bytes into characters with the code page of the
  // font's character set, so Cyrillic text drawn with RUSSIAN_CHARSET reads
  // right whatever the system's ANSI code page is.
  ExtTextOutA(dc, bounds_.Left, bounds_.Top, ETO_CLIPPED, &rect, caption_.data(),
              static_cast<UINT>(caption_.size()), nullptr);
  RestoreDC(dc, saved);
}

// ---------------------------------------------------------------- TForm

TForm::TForm(const TFormDesign& design) : design_(design), client_size_(design.ClientSize) {}

TForm::~TForm() {
  if (handle_ != nullptr) {
    HWND window = handle_;
    handle_ = nullptr;
    SetWindowLongPtrA(window, GWLP_USERDATA, 0);
    if (GetWindowThreadProcessId(window, nullptr) == GetCurrentThreadId()) {
      DestroyWindow(window);
    } else {
      // Only the owning thread can destroy it; make sure no message reaches
      // code that may be about to be unloaded. The icon stays with the window.
      SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(DefWindowProcA));
      ShowWindowAsync(window, SW_HIDE);
      icon_ = nullptr;
    }
  }
  if (icon_ != nullptr) DestroyIcon(icon_);
}

void TForm::SetMessageHandler(UINT message, std::function<void(WPARAM, LPARAM)> handler) {
  handlers_[message] = std::move(handler);
}

HWND TForm::Handle() {
  if (handle_ == nullptr) CreateHandle();
  return handle_;
}

bool TForm::Visible() const { return handle_ != nullptr && IsWindowVisible(handle_); }

void TForm::CreateHandle() {
  if (!RegisterWindowClass(&TForm::WindowProc)) {
    throw std::runtime_error("the form's window class cannot be registered");
  }
  const DWORD style = WS_POPUP | WS_CLIPSIBLINGS;
  const DWORD ex_style = design_.StayOnTop ? WS_EX_TOPMOST : 0;
  RECT frame{0, 0, client_size_.Width, client_size_.Height};
  AdjustWindowRectEx(&frame, style, FALSE, ex_style);
  HWND window = CreateWindowExA(ex_style, kWindowClass, design_.Caption.c_str(), style, design_.Left,
                                design_.Top, frame.right - frame.left, frame.bottom - frame.top,
                                nullptr, nullptr, ThisModule(), this);
  if (window == nullptr) throw std::runtime_error("the form's window cannot be created");
  if (design_.IconResource != 0 && icon_ == nullptr) {
    icon_ = static_cast<HICON>(LoadImageA(ThisModule(), MAKEINTRESOURCEA(design_.IconResource),
                                          IMAGE_ICON, GetSystemMetrics(SM_CXICON),
                                          GetSystemMetrics(SM_CYICON), 0));
  }
  if (icon_ != nullptr) SendMessageA(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon_));
}

LRESULT CALLBACK TForm::WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    // The form comes with its window's creation; from here on the window's
    // user data leads to it. The few messages sent before this one go to
    // DefWindowProc.
    auto* creating = static_cast<TForm*>(reinterpret_cast<CREATESTRUCTA*>(lparam)->lpCreateParams);
    creating->handle_ = window;
    SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(creating));
  }
  auto* form = reinterpret_cast<TForm*>(GetWindowLongPtrA(window, GWLP_USERDATA));
  if (form == nullptr) return DefWindowProcA(window, message, wparam, lparam);
  // No exception may cross the system's window code: it cannot unwind it.
  try {
    return form->Dispatch(message, wparam, lparam);
  } catch (...) {
    if (form->in_modal_run_) {
      if (!form->handler_error_) form->handler_error_ = std::current_exception();
      form->modal_result_ = mrCancel;
    }
    return 0;
  }
}

LRESULT TForm::Dispatch(UINT message, WPARAM wparam, LPARAM lparam) {
  auto handler = handlers_.find(message);
  if (handler != handlers_.end()) {
    handler->second(wparam, lparam);
    return 0;
  }
  switch (message) {
    case WM_ERASEBKGND: {
      RECT client;
      GetClientRect(handle_, &client);
      FillRect(reinterpret_cast<HDC>(wparam), &client, GetSysColorBrush(design_.Color));
      return 1;
    }
    case WM_PAINT:
      PaintPass();
      return 0;
    case WM_CLOSE:
      // Inside the modal run a close only asks the run to end; otherwise the
      // close step decides at once.
      if (in_modal_run_) {
        modal_result_ = mrCancel;
      } else if (CloseStep()) {
        Hide();
      }
      return 0;
    case CM_RELEASE:
      delete this;  // destroys the window first
      return 0;
    case WM_NCDESTROY: {
      // Destroyed from outside: the form object lives on without a window.
      HWND window = handle_;
      handle_ = nullptr;
      SetWindowLongPtrA(window, GWLP_USERDATA, 0);
      return DefWindowProcA(window, message, wparam, lparam);
    }
    default:
      break;
  }
  return DefWindowProcA(handle_, message, wparam, lparam);
}

void TForm::PaintPass() {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(handle_, &paint);
  if (dc == nullptr) return;
  for (TControl* control : controls_) {
    RECT bounds = ToRect(control->Bounds());
    RECT overlap;
    if (IntersectRect(&overlap, &bounds, &paint.rcPaint)) control->Paint(dc);
  }
  EndPaint(handle_, &paint);
}

bool TForm::CloseStep() {
  TCloseAction action = caHide;
  if (OnClose) OnClose(action);
  if (action == caNone) return false;
  if (action == caFree) Release();
  return true;
}

int TForm::RunModal() {
  if (Visible()) throw std::logic_error("a visible form cannot be run modally");
  HWND window = Handle();
  HWND previously_active = GetActiveWindow();
  DisableContext context{window, {}};
  EnumThreadWindows(GetCurrentThreadId(), DisableOne, reinterpret_cast<LPARAM>(&context));

  modal_result_ = mrNone;
  in_modal_run_ = true;
  handler_error_ = nullptr;
  try {
    if (OnShow) OnShow();
    ShowWindow(window, SW_SHOW);
    for (;;) {
      MSG msg;
      const BOOL got = GetMessageA(&msg, nullptr, 0, 0);
      if (got > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
      } else {
        // WM_QUIT (0) belongs to the thread's own loop: leave it there. A
        // failed GetMessage (-1) would fail again at once.
        if (got == 0) PostQuitMessage(static_cast<int>(msg.wParam));
        if (modal_result_ == mrNone) modal_result_ = mrCancel;
      }
      if (handler_error_) break;
      if (modal_result_ != mrNone) {
        if (CloseStep()) break;
        modal_result_ = mrNone;
      }
    }
  } catch (...) {
    if (!handler_error_) handler_error_ = std::current_exception();
  }

  in_modal_run_ = false;
  const bool was_active = handle_ != nullptr && GetActiveWindow() == handle_;
  if (handle_ != nullptr) Hide();
  for (HWND disabled : context.disabled) {
    if (IsWindow(disabled)) EnableWindow(disabled, TRUE);
  }
  if (was_active && previously_active != nullptr && IsWindow(previously_active)) {
    SetActiveWindow(previously_active);
  }
  if (handler_error_) {
    std::exception_ptr error = std::move(handler_error_);
    handler_error_ = nullptr;
    std::rethrow_exception(error);
  }
  return modal_result_;
}

void TForm::Repaint() {
  if (handle_ == nullptr) return;
  InvalidateRect(handle_, nullptr, TRUE);
  UpdateWindow(handle_);
}

void TForm::Hide() {
  if (handle_ == nullptr) return;
  SetWindowPos(handle_, nullptr, 0, 0, 0, 0,
               SWP_HIDEWINDOW | SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER |
                   SWP_NOOWNERZORDER);
}

void TForm::FlushToScreen() {
  MSG msg;
  PeekMessageA(&msg, handle_, kNoSuchMessage, kNoSuchMessage, PM_NOREMOVE);
}

void TForm::Release() {
  if (handle_ != nullptr) PostMessageA(handle_, CM_RELEASE, 0, 0);
}

void TForm::ScaleForScreen() {
  int screen_ppi = design_.PixelsPerInch;
  {
    const ScreenDC screen;
    if (screen.Get() != nullptr) screen_ppi = GetDeviceCaps(screen.Get(), LOGPIXELSY);
  }
  const int text_height = TFont(design_.Font).Measure("0").Height;
  const TScaleRatio ratio =
      FormScaleRatio(screen_ppi, design_.PixelsPerInch, text_height, design_.TextHeight);
  if (ratio.IsIdentity()) return;
  client_size_ = ScaleSize(client_size_, ratio);
  design_.Font.Height = ScaleFontHeight(design_.Font.Height, ratio);
  for (TControl* control : controls_) control->ChangeScale(ratio);
  if (handle_ != nullptr) {
    SetWindowPos(handle_, nullptr, 0, 0, client_size_.Width, client_size_.Height,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

void TForm::Register(TControl* control) { controls_.push_back(control); }

void TForm::Unregister(TControl* control) {
  controls_.erase(std::remove(controls_.begin(), controls_.end(), control), controls_.end());
}

void TForm::InvalidateBounds(const TBounds& bounds) {
  if (handle_ == nullptr) return;
  RECT rect = ToRect(bounds);
  InvalidateRect(handle_, &rect, TRUE);
}

}  // namespace forms

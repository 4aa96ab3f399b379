/*
 * Finds a text by scanning a fixed table for its key and returns the column that fits the locale;
 * the views point at string literals, so they stay valid for the life of the program.
 */
#include "app/native_texts.hpp"

#include <array>

namespace quenbly::app {
namespace {

struct NativeText {
  std::string_view key;
  std::string_view english;
  std::string_view chinese;
};

// The size has to follow the rows. One row too many does not compile, but one too few does: the
// last entry is then filled with empty views and nothing reports it.
constexpr std::array<NativeText, 36> kNativeTexts{{
    {"menu_about", "About Quenbly", "关于 Quenbly"},
    {"menu_settings", "Settings...", "设置..."},
    {"menu_check_updates", "Check for Updates...", "检查更新..."},
    {"menu_hide", "Hide Quenbly", "隐藏 Quenbly"},
    {"menu_show_all", "Show All", "显示全部"},
    {"menu_file", "File", "文件"},
    {"menu_add_images", "Add Images...", "添加图片..."},
    {"menu_add_folder", "Add Folder...", "添加文件夹..."},
    {"menu_clear_files", "Clear List", "清空列表"},
    {"menu_workflow", "Workflow", "工作流"},
    {"menu_edit", "Edit", "编辑"},
    {"menu_undo_last_run", "Undo Last Run", "撤销上次处理"},
    {"menu_copy", "Copy", "复制"},
    {"menu_paste", "Paste", "粘贴"},
    {"menu_select_all", "Select All", "全选"},
    {"menu_window", "Window", "窗口"},
    {"menu_minimize", "Minimize", "最小化"},
    {"menu_fullscreen", "Full Screen", "全屏"},
    {"menu_close_window", "Close Window", "关闭窗口"},
    {"tray_show_main", "Open Quenbly", "打开 Quenbly"},
    {"tray_quick_compress", "Quick Compress...", "快速压缩..."},
    {"menu_upload_clipboard", "Upload Clipboard Image", "上传剪贴板图片"},
    {"clipboard_upload_title", "Quenbly upload", "Quenbly 上传"},
    {"clipboard_no_image", "There is no image on the clipboard.", "剪贴板上没有图片。"},
    {"tray_workflows", "Switch Workflow", "切换工作流"},
    {"tray_open_last_output", "Open Last Output Folder", "打开最近输出目录"},
    {"tray_quit", "Quit", "退出"},
    {"tray_status_picking", "Quenbly \u00b7 Choosing images...", "Quenbly \u00b7 正在选择图片..."},
    {"pick_images_title", "Choose images to compress", "选择要压缩的图片"},
    {"pick_images_filter", "Images", "图片"},
    {"notify_error_title", "Quenbly compression failed", "Quenbly 压缩失败"},
    {"notify_open_app_hint", "Open the main window for details.", "可打开主窗口查看详情。"},
    {"close_busy_message", "Quenbly is still working. Quit when it has finished?",
     "Quenbly 仍在处理中。处理完成后退出吗？"},
    {"close_quit_when_done", "Quit When Finished", "完成后退出"},
    {"close_quit_now", "Quit Now", "立即退出"},
    {"close_cancel", "Cancel", "取消"},
}};

}  // namespace

// The locale is compared whole and with its case, so "zh" or "zh-cn" gets the English column.
std::string_view localize(std::string_view locale, std::string_view key) {
  // The first row with the key wins; a second row with the same key would never be reached.
  for (const auto& text : kNativeTexts)
    if (text.key == key) return locale == "zh-CN" ? text.chinese : text.english;
  // A mistyped key therefore shows as a blank text and not as an error.
  return {};
}

}  // namespace quenbly::app

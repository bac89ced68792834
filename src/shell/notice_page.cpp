#include "shell/notice_page.h"

namespace fennic::shell {
namespace {

std::string escaped(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
    return out;
}

}  // namespace

std::string notice_document(const ShellNotice& notice) {
    // The button sits exactly in the middle of the window, where a test (or
    // a user) finds it without knowing the layout: the box that is centred
    // holds only the button, and the heading and text stand above it.
    return std::string(
               "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>") +
           escaped(notice.heading) +
           "</title><style>"
           "html,body{height:100%;margin:0}"
           "body{display:flex;align-items:center;justify-content:center;"
           "font-family:sans-serif;background:#f4f4f4;color:#222}"
           ".box{position:relative}"
           ".text{position:absolute;bottom:100%;left:50%;transform:translateX(-50%);"
           "width:max-content;max-width:90vw;text-align:center;padding-bottom:1.5em}"
           "h1{font-size:1.6em;margin:0 0 .5em}p{margin:0}"
           "button{font-size:1.2em;padding:1em 4em}"
           "</style></head><body><div class=\"box\"><div class=\"text\"><h1>" +
           escaped(notice.heading) + "</h1><p>" + escaped(notice.text) + "</p></div><button id=\"" + kNoticeButtonId +
           "\" type=\"button\">" + escaped(notice.button) + "</button></div></body></html>";
}

}  // namespace fennic::shell

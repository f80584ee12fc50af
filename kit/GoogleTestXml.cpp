#include "GoogleTestXml.h"

#include <string.h>

#include "Files.h"
#include "Output.h"

namespace kit {

namespace {

std::string Attribute(const std::string& element, const char* name) {
    std::string key = std::string(" ") + name + "=\"";
    size_t at = element.find(key);
    if (at == std::string::npos) return std::string();
    at += key.size();
    return element.substr(at, element.find('"', at) - at);
}

std::string Unescaped(std::string text) {
    const char* from[] = {"&lt;", "&gt;", "&quot;", "&apos;", "&#x0A;", "&amp;"};
    const char* to[] = {"<", ">", "\"", "'", "\n", "&"};
    for (size_t i = 0; i < 6; ++i) {
        for (size_t at = text.find(from[i]); at != std::string::npos; at = text.find(from[i], at + 1)) {
            text.replace(at, strlen(from[i]), to[i]);
        }
    }
    return text;
}

}  // namespace

std::string Escaped(const std::string& text) {
    std::string escaped;
    for (unsigned char c : text) {
        if (c == '&') escaped += "&amp;";
        else if (c == '<') escaped += "&lt;";
        else if (c == '>') escaped += "&gt;";
        else if (c == '"') escaped += "&quot;";
        else if (c < 0x20 && c != '\n' && c != '\t') escaped += ' ';
        else escaped += static_cast<char>(c);
    }
    return escaped;
}

bool ReadGoogleTestResult(const std::wstring& path, const std::wstring& programName, Result& result) {
    std::string xml;
    if (!ReadFileBytes(path, xml)) return false;
    size_t root = xml.find("<testsuites");
    size_t first = xml.find("<testsuite ", root == std::string::npos ? 0 : root + 1);
    size_t last = xml.rfind("</testsuites>");
    if (root == std::string::npos || last == std::string::npos) return false;
    std::string name = Narrow(programName);
    std::string skipMessage;
    for (size_t at = xml.find("<testcase ", root); at != std::string::npos; at = xml.find("<testcase ", at + 1)) {
        size_t end = xml.find('>', at);
        std::string element = xml.substr(at, end - at);
        if (Attribute(element, "status") == "notrun") continue;
        ++result.tests;
        size_t close = element.back() == '/' ? end : xml.find("</testcase>", end);
        std::string body = xml.substr(end, close - end);
        if (body.find("<failure") != std::string::npos) {
            ++result.failures;
            result.failedTests.push_back(
                Widen(Unescaped(Attribute(element, "classname") + "." + Attribute(element, "name"))));
        } else if (Attribute(element, "result") == "skipped") {
            ++result.skipped;
            if (skipMessage.empty()) {
                size_t skipped = body.find("<skipped");
                if (skipped != std::string::npos) {
                    skipMessage = Attribute(body.substr(skipped, body.find('>', skipped) - skipped), "message");
                }
            }
        }
    }
    std::string suites = first == std::string::npos ? std::string() : xml.substr(first, last - first);
    const std::string suiteName = "<testsuite name=\"";
    for (size_t at = suites.find(suiteName); at != std::string::npos; at = suites.find(suiteName, at + 1)) {
        suites.insert(at + suiteName.size(), Escaped(name) + ".");
    }
    result.suites = suites;
    // The skip message of GoogleTest holds the place of the skip, then the reason.
    std::string reason = Unescaped(skipMessage);
    size_t newline = reason.find("\n");
    if (newline != std::string::npos) reason = reason.substr(newline + 1);
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == ' ')) reason.pop_back();
    result.why = Widen(reason);
    return true;
}

}  // namespace kit

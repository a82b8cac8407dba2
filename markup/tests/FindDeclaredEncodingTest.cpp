#include "FindDeclaredEncoding.h"

#include "TestText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

Text Declared(const Text& text) { return FindDeclaredEncoding<MarkupTraits>(text.data(), text.size()); }

struct Case
{
    const char* label;
    const MarkupTraits::Unit* text;
    const MarkupTraits::Unit* encoding;
};

TEST(FindDeclaredEncoding, ReadsTheXmlDeclaration)
{
    const Case cases[] = {
        {"double quotes", MT("<?xml version=\"1.0\" encoding=\"GB2312\"?>\r\n<doc/>"), MT("GB2312")},
        {"single quotes", MT("<?xml version='1.0' encoding='gbk'?><doc/>"), MT("gbk")},
        {"any case", MT("<?XML VERSION='1.0' ENCODING='Big5'?><doc/>"), MT("Big5")},
        {"blanks before the name", MT("<? \txml encoding=\"x-mac-thai\"?><doc/>"), MT("x-mac-thai")},
        {"blanks around =", MT("<?xml version=\"1.0\" encoding = \"koi8-r\" ?>"), MT("koi8-r")},
        {"unterminated declaration", MT("<?xml encoding=\"utf-8\""), MT("")},
        {"no encoding", MT("<?xml version=\"1.0\"?><?xml encoding=\"gbk\"?>"), MT("")},
        {"not at the start", MT(" <?xml version=\"1.0\" encoding=\"gbk\"?>"), MT("")},
        {"another instruction first", MT("<?xml-stylesheet href=\"a\"?><?xml encoding=\"gbk\"?>"), MT("")},
        {"another instruction, then html",
         MT("<?php echo 1; ?><html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=gbk\">"),
         MT("gbk")},
        {"an attribute of an element", MT("<doc encoding=\"gbk\"/>"), MT("")},
        {"empty text", MT(""), MT("")},
        {"text only", MT("encoding=\"gbk\""), MT("")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Declared(c.text), Text(c.encoding)) << c.label;
}

TEST(FindDeclaredEncoding, ReadsTheCharsetOfAnHtmlMetaTag)
{
    const Case cases[] = {
        {"plain",
         MT("<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=gbk\"></head></html>"), MT("gbk")},
        {"any case",
         MT("<HTML><HEAD><META HTTP-EQUIV=\"content-type\" CONTENT=\"text/html;CHARSET=GBK\"></HEAD>"), MT("GBK")},
        {"blanks around =", MT("<html><meta http-equiv='Content-Type' content='text/html; charset = big5 ; x=y'>"),
         MT("big5")},
        {"unquoted http-equiv", MT("<html><meta http-equiv=Content-Type content=\"text/html; charset=koi8-r\">"),
         MT("koi8-r")},
        {"a longer word does not count",
         MT("<html><meta http-equiv=\"Content-Type\" content=\"mycharset=x; charset=utf-8\">"), MT("utf-8")},
        {"doctype, comments and text first",
         MT("<!DOCTYPE html>\n<!-- page --><html>\n<head><title>t</title>"
            "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1251\">"),
         MT("windows-1251")},
        {"other meta tags are passed over",
         MT("<html><meta name=\"a\" content=\"charset=no\"><meta http-equiv=\"refresh\" content=\"5; charset=no\">"
            "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=euc-jp\">"),
         MT("euc-jp")},
        {"no content ends the search",
         MT("<html><meta http-equiv=\"Content-Type\"><meta http-equiv=\"Content-Type\" content=\"charset=gbk\">"),
         MT("")},
        {"content without charset", MT("<html><meta http-equiv=\"Content-Type\" content=\"text/html\">"), MT("")},
        {"charset without value", MT("<html><meta http-equiv=\"Content-Type\" content=\"text/html; charset\">"), MT("")},
        {"after the head", MT("<html><head></head><meta http-equiv=\"Content-Type\" content=\"charset=gbk\">"), MT("")},
        {"an element before html", MT("<body><html><meta http-equiv=\"Content-Type\" content=\"charset=gbk\">"), MT("")},
        {"meta before html", MT("<meta http-equiv=\"Content-Type\" content=\"charset=gbk\"><html>"), MT("")},
        {"the short form is not read", MT("<html><head><meta charset=\"utf-8\"></head>"), MT("")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Declared(c.text), Text(c.encoding)) << c.label;
}

} // namespace

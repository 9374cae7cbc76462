#pragma once

#include <QCoreApplication>

// The command line's texts are written in English and looked up in its Chinese catalogue
// (translations/pinglark-cli_zh_CN.ts) under two contexts: CliText for messages and
// reports, CliHelp for the --help pages. Only words for people go through them; what
// scripts read (JSON and CSV keys, result lines, exit statuses) never does.
struct CliText
{
    Q_DECLARE_TR_FUNCTIONS(CliText)
};

struct CliHelp
{
    Q_DECLARE_TR_FUNCTIONS(CliHelp)
};

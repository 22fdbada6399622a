#pragma once

#include "core/file_picker.h"

#include <QList>

#include <optional>

namespace kovra::test {

// The system's "open file" dialog answered by the test: `next` is the file
// chosen (none: the user closed the dialog). What every call offered is kept.
class ScriptedPicker : public FilePicker
{
public:
    QCoro::Task<std::optional<QString>> pickFile(QList<FileTypeGroup> groups) override
    {
        offered.append(groups);
        // A copy: the task takes what it returns by move.
        std::optional<QString> chosen = next;
        co_return chosen;
    }

    std::optional<QString> next;
    QList<QList<FileTypeGroup>> offered;
};

} // namespace kovra::test

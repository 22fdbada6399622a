#pragma once

#include <QString>

namespace kovra::service::import {

// Writes the import template to `path`: the sheet «Товары» with the header
// row of the template's columns (codes kept as text, a list of units), and
// the sheet «Инструкция» that says how to fill it. Written beside `path`
// first and renamed into place, so a reader never sees half a file. Returns
// false with `error` set when the file cannot be written.
bool writeTemplate(const QString &path, QString *error);

} // namespace kovra::service::import

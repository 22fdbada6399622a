/*
 * Turns error codes into user-facing texts through three lookup tables: a main table for request
 * errors, an import table for spreadsheet uploads and an upload table for media files. Each public
 * function consults its own table and falls back to a fixed message from messages:: when the code
 * is missing or unknown. requestErrorMessage() is the only one that also looks at a status, and
 * catalogueMessage() is the only one that reaches into two tables. The tables are function-local
 * statics, built on the first call and then only read.
 */
#include "error_catalogue.h"

#include <QHash>

namespace kovra {

namespace {

// Codes here are matched exactly and case-sensitively; a code absent from this table reaches the
// import table only through the three shared names in catalogueMessage().
const QHash<QString, QString> &mainCatalogue()
{
    // A function-local static: C++ builds it once, on first use, even when several threads call at
    // the same time, and keeps it for the rest of the process.
    static const QHash<QString, QString> table = {
        {QStringLiteral("router_unavailable"), QStringLiteral("Сервис маршрутов сейчас недоступен. Карта и заявка продолжают работать.")},
        {QStringLiteral("route_unreachable"), QStringLiteral("Между этими точками не найден доступный путь.")},
        {QStringLiteral("route_out_of_coverage"), QStringLiteral("Маршруты доступны в пределах карты Кыргызстана.")},
        {QStringLiteral("router_busy"), QStringLiteral("Маршрутизатор занят. Попробуйте через несколько секунд.")},
        {QStringLiteral("route_rate_limit"), QStringLiteral("Слишком много расчётов маршрута. Подождите минуту.")},
        {QStringLiteral("invalid_route_mode"), QStringLiteral("Выберите пеший, велосипедный или автомобильный маршрут.")},
        {QStringLiteral("performers_unavailable"), QStringLiteral("Раздел исполнителей временно недоступен. Остальные разделы работают.")},
        {QStringLiteral("performer_stale"), QStringLiteral("Профиль изменился. Откройте актуальные данные.")},
        {QStringLiteral("job_stale"), QStringLiteral("Заявка изменилась. Дождитесь актуального состояния.")},
        {QStringLiteral("job_taken"), QStringLiteral("Заявку уже принял другой курьер.")},
        {QStringLiteral("job_not_found"), QStringLiteral("Заявка недоступна.")},
        {QStringLiteral("fresh_location_required"), QStringLiteral("Нужна свежая точная GPS-точка рядом с местом забора.")},
        {QStringLiteral("work_session_changed"), QStringLiteral("Рабочий режим выключен или включён на другом устройстве.")},
        {QStringLiteral("active_job"), QStringLiteral("Сначала завершите активную доставку.")},
        {QStringLiteral("courier_profile_required"), QStringLiteral("Сохраните опубликованный профиль с услугой «Курьер».")},
        {QStringLiteral("invalid_coordinates"), QStringLiteral("Проверьте точки на карте.")},
        {QStringLiteral("address_required"), QStringLiteral("Укажите оба адреса (минимум 3 символа).")},
        {QStringLiteral("invalid_radius"), QStringLiteral("Радиус работы: от 1 до 50 км.")},
        {QStringLiteral("invalid_professions"), QStringLiteral("Выберите хотя бы одну профессию.")},
        {QStringLiteral("trip_too_far"), QStringLiteral("Первый сценарий поддерживает доставку до 100 км.")},
        {QStringLiteral("location_stale"), QStringLiteral("Точка GPS устарела. Ожидаем новую.")},
        {QStringLiteral("invalid_transition"), QStringLiteral("Этот шаг заявки сейчас недоступен. Обновите заявку.")},
        {QStringLiteral("mock_location_rejected"), QStringLiteral("Тестовая геопозиция запрещена для этого аккаунта.")},
        {QStringLiteral("post_changed"), QStringLiteral("Публикация уже изменена. Черновик остаётся в форме; откройте свежую запись перед повторным сохранением.")},
        {QStringLiteral("media_not_ready"), QStringLiteral("Файл ещё не готов. Прежняя публикация не изменена; повторите после обработки.")},
        {QStringLiteral("media_already_used"), QStringLiteral("Файл уже связан с другой публикацией. Выберите новый файл.")},
        {QStringLiteral("invalid_media"), QStringLiteral("Проверьте выбранные файлы.")},
        {QStringLiteral("photo_changed"), QStringLiteral("Фото уже изменено. Закройте редактор и откройте актуальную карточку.")},
        {QStringLiteral("feed_cursor_expired"), QStringLiteral("Обновите ленту, срок страницы истёк.")},
        {QStringLiteral("invalid_interests"), QStringLiteral("Выберите до 20 интересов.")},
        {QStringLiteral("post_not_found"), QStringLiteral("Публикация не найдена или удалена.")},
        {QStringLiteral("invalid_comment"), QStringLiteral("Комментарий должен содержать от 1 до 1000 символов.")},
        {QStringLiteral("repost_not_allowed"), QStringLiteral("Репост в объект автора публикации невозможен. Выберите другой объект.")},
        {QStringLiteral("invalid_codes"), QStringLiteral("Добавьте от 1 до 20 непустых кодов товара.")},
        {QStringLiteral("invalid_text"), QStringLiteral("Сократите текст поля до допустимой длины.")},
        {QStringLiteral("invalid_kind"), QStringLiteral("Выберите тип объекта.")},
        {QStringLiteral("invalid_unit"), QStringLiteral("Выберите допустимую единицу измерения.")},
        {QStringLiteral("product_inactive"), QStringLiteral("Товар выведен из обращения.")},
        {QStringLiteral("empty_operation"), QStringLiteral("Добавьте товар в операцию.")},
        {QStringLiteral("duplicate_product"), QStringLiteral("Один товар должен занимать одну строку операции.")},
        {QStringLiteral("category_depth"), QStringLiteral("Слишком глубокая вложенность категорий.")},
        {QStringLiteral("name_taken"), QStringLiteral("Название уже занято в Kovra. Выберите другое.")},
        {QStringLiteral("invalid_name"), QStringLiteral("Название должно содержать 2–100 видимых символов.")},
        {QStringLiteral("object_not_found"), QStringLiteral("Объект не найден или доступ к нему не назначен.")},
        {QStringLiteral("forbidden"), QStringLiteral("Для этого действия недостаточно прав.")},
        {QStringLiteral("category_cycle"), QStringLiteral("Категория не может быть вложена в себя или своего потомка.")},
        {QStringLiteral("category_not_found"), QStringLiteral("Категория не найдена внутри выбранного магазина.")},
        {QStringLiteral("category_name_taken"), QStringLiteral("Такая категория уже существует у этого родителя.")},
        {QStringLiteral("operation_not_found"), QStringLiteral("Операция не найдена в выбранном магазине.")},
        {QStringLiteral("product_not_found"), QStringLiteral("Товар или код не найден в выбранном магазине.")},
        {QStringLiteral("insufficient_stock"), QStringLiteral("Недостаточно товара на остатке. Операция не выполнена.")},
        {QStringLiteral("invalid_number"), QStringLiteral("Цена и количество должны быть неотрицательными числами в допустимых пределах.")},
        {QStringLiteral("whole_pieces_required"), QStringLiteral("Для штучного товара укажите целое количество.")},
        {QStringLiteral("stock_read_only"), QStringLiteral("Остаток меняется только подтверждённой операцией.")},
        {QStringLiteral("stock_limit"), QStringLiteral("Превышен допустимый остаток.")},
        {QStringLiteral("code_taken"), QStringLiteral("Этот код уже принадлежит другому товару магазина.")},
        {QStringLiteral("cart_price_changed"), QStringLiteral("Цена изменилась. Обновите цены корзины и проверьте сумму.")},
        {QStringLiteral("cart_locked"), QStringLiteral("Корзина уже отправлена. Её состав больше не меняется.")},
        {QStringLiteral("empty_cart"), QStringLiteral("Добавьте товар в корзину.")},
        {QStringLiteral("unit_locked"), QStringLiteral("Единицу нельзя менять после складских операций.")},
        {QStringLiteral("account_not_found"), QStringLiteral("Сотрудник ещё не зарегистрирован в Kovra.")},
        {QStringLiteral("shop_unavailable"), QStringLiteral("Магазин сейчас не принимает новые заказы.")},
        {QStringLiteral("shop_not_found"), QStringLiteral("Магазин недоступен для новых заказов.")},
        {QStringLiteral("idempotency_conflict"), QStringLiteral("Операция с таким идентификатором уже сохранена с другими данными.")},
        {QStringLiteral("sku_taken"), QStringLiteral("Артикул уже занят в этом объекте.")},
        {QStringLiteral("invalid_sku"), QStringLiteral("Проверьте артикул (до 100 символов).")},
        {QStringLiteral("invalid_publication_selection"), QStringLiteral("Выберите от 1 до 200 разных товаров.")},
        {QStringLiteral("publication_preview_stale"), QStringLiteral("Товары изменились. Обновите предпросмотр и проверьте список заново.")},
        {QStringLiteral("publication_selection_changed"), QStringLiteral("Список допустимых товаров изменился. Обновите предпросмотр.")},
        {QStringLiteral("pricing_not_enabled"), QStringLiteral("Сначала настройте и включите расчёт в меню магазина → Настройки цен.")},
        {QStringLiteral("pricing_changed"), QStringLiteral("Настройки уже изменены. Откройте их заново, чтобы не перезаписать изменения.")},
        {QStringLiteral("pricing_preview_stale"), QStringLiteral("Цены, закупка или настройки изменились. Получите новый предпросмотр.")},
        {QStringLiteral("invalid_percentage"), QStringLiteral("Введите процент с точностью до 0,01: наценка 0–10000%, налог 0–100%.")},
        {QStringLiteral("invalid_pricing_mode"), QStringLiteral("Выберите ручной или автоматический расчёт цены.")},
        {QStringLiteral("manual_price_requires_confirmation"), QStringLiteral("Для ручных цен нужно явно подтвердить переход на автоцену.")},
        {QStringLiteral("invalid_pricing_selection"), QStringLiteral("Выберите товары для применения рассчитанных цен.")},
        {QStringLiteral("invalid_credentials"), QStringLiteral("Неверный email, телефон или пароль.")},
        {QStringLiteral("login_required"), QStringLiteral("Сессия истекла. Выйдите и войдите снова.")},
        {QStringLiteral("password_change_required"), QStringLiteral("Сначала измените временный пароль.")},
        {QStringLiteral("password_min_6_max_128"), QStringLiteral("Пароль должен содержать 6–128 символов.")},
        {QStringLiteral("gpu_busy"), QStringLiteral("Модель занята. Повторите через 15 секунд.")},
        {QStringLiteral("hourly_limit"), QStringLiteral("Лимит: 30 разборов в час. Попробуйте позже.")},
        {QStringLiteral("too_many_attempts"), QStringLiteral("Слишком много попыток. Подождите минуту.")},
        {QStringLiteral("invalid_code"), QStringLiteral("Неверный код подтверждения.")},
        {QStringLiteral("code_expired_or_locked"), QStringLiteral("Код истёк или исчерпан лимит попыток.")},
        {QStringLiteral("email_not_configured"), QStringLiteral("Отправка писем ещё не подключена.")},
        {QStringLiteral("phone_not_configured"), QStringLiteral("SMS ещё не подключены.")},
        {QStringLiteral("delivery_unavailable"), QStringLiteral("Не удалось доставить код. Попробуйте позже.")},
        {QStringLiteral("invalid_registration"), QStringLiteral("Проверьте адрес и пароль (от 6 символов).")},
        {QStringLiteral("invalid_account"), QStringLiteral("Укажите email или телефон +996XXXXXXXXX.")},
        {QStringLiteral("account_exists"), QStringLiteral("Аккаунт уже существует. Выполните вход.")},
    };
    return table;
}

// Read in full by importError(); catalogueMessage() reads only its three shared entries, so
// xlsx_empty has a text here but catalogueMessage("xlsx_empty") returns nothing.
const QHash<QString, QString> &importCatalogue()
{
    static const QHash<QString, QString> table = {
        {QStringLiteral("xlsx_required"), QStringLiteral("Нужен настоящий файл .xlsx, не .xls и не CSV.")},
        {QStringLiteral("xlsx_invalid"), QStringLiteral("Не удалось прочитать Excel. Сохраните файл как .xlsx по шаблону.")},
        {QStringLiteral("xlsx_unsafe"), QStringLiteral("Макросы и небезопасные вложения не поддерживаются.")},
        {QStringLiteral("xlsx_formulas_not_allowed"), QStringLiteral("Формулы не импортируются. Замените их готовыми значениями.")},
        {QStringLiteral("xlsx_external_links"), QStringLiteral("Внешние связи в Excel не поддерживаются.")},
        {QStringLiteral("xlsx_headers_mismatch"), QStringLiteral("Заголовки отличаются от шаблона. Скачайте актуальный шаблон.")},
        {QStringLiteral("xlsx_products_sheet_missing"), QStringLiteral("В книге нужен лист «Товары».")},
        {QStringLiteral("xlsx_header_required"), QStringLiteral("Нужна строка заголовков из шаблона.")},
        {QStringLiteral("xlsx_empty"), QStringLiteral("На листе «Товары» нет заполненных строк.")},
        {QStringLiteral("xlsx_row_limit"), QStringLiteral("Разрешено до 1000 заполненных строк.")},
        {QStringLiteral("xlsx_file_limit"), QStringLiteral("Размер .xlsx — до 4 МБ.")},
        {QStringLiteral("xlsx_expanded_limit"), QStringLiteral("Файл слишком сложный или слишком большой после распаковки.")},
        {QStringLiteral("xlsx_column_limit"), QStringLiteral("В таблице есть лишние колонки или слишком длинные значения.")},
        {QStringLiteral("import_preview_stale"), QStringLiteral("Данные объекта изменились. Обновите предпросмотр и проверьте действия заново.")},
        {QStringLiteral("import_expired"), QStringLiteral("Предпросмотр истёк. Загрузите файл снова.")},
        {QStringLiteral("import_conflict"), QStringLiteral("Обнаружен конфликт товаров или кодов. Обновите предпросмотр.")},
        {QStringLiteral("import_hourly_limit"), QStringLiteral("Лимит: 12 загрузок Excel в час. Повторите позже.")},
    };
    return table;
}

// Read only by uploadErrorMessage(); none of these codes is reachable through catalogueMessage()
// or requestErrorMessage(), so media_too_large passed there falls back to the status-based text.
const QHash<QString, QString> &uploadCatalogue()
{
    static const QHash<QString, QString> table = {
        {QStringLiteral("media_queue_full"), QStringLiteral("Очередь подготовки заполнена. Повторите позже.")},
        {QStringLiteral("media_too_large"), QStringLiteral("Слишком большой файл.")},
        {QStringLiteral("media_storage_full"), QStringLiteral("Хранилище заполнено.")},
        {QStringLiteral("media_hourly_limit"), QStringLiteral("Достигнут часовой лимит загрузок.")},
    };
    return table;
}

}

// Gives a text only for codes it knows and std::nullopt otherwise, leaving the choice of fallback
// to the caller.
std::optional<QString> catalogueMessage(const QString &code)
{
    // The main table is searched first, so a code present in both tables would get the main text.
    if (const auto it = mainCatalogue().constFind(code); it != mainCatalogue().cend())
        return *it;
    // Three import codes are shared with the main catalogue under the import texts.
    static const QStringList importShared = {QStringLiteral("import_preview_stale"),
                                             QStringLiteral("import_expired"),
                                             QStringLiteral("import_conflict")};
    // value() cannot miss here, since each shared name is a key of the import table.
    if (importShared.contains(code))
        return importCatalogue().value(code);
    // Any code outside the main table and the three shared names ends here, every upload code
    // among them.
    return std::nullopt;
}

// Prefers the catalogue text whenever the code is known, whatever the status; only then does the
// status choose between two general messages.
QString requestErrorMessage(int status, const std::optional<QString> &code)
{
    // An absent code and an unknown code end the same way: status 409 with "job_taken" gives that
    // code's text, while status 409 with "no_such_code" gives messages::unavailable.
    if (code) {
        if (auto message = catalogueMessage(*code))
            return *message;
    }
    // 429 is the only status treated specially; every other value, including 0 or a success code,
    // gives messages::unavailable.
    return status == 429 ? messages::busy : messages::unavailable;
}

// Takes a QVariant rather than a string, so a missing or non-string code is handled here instead
// of by the caller.
QString importError(const QVariant &code)
{
    // Anything that is not a QString, such as a null variant or a number, skips the lookup; only
    // the import table is consulted, so a main-table code like "forbidden" still yields
    // messages::importFailed.
    if (code.typeId() == QMetaType::QString) {
        if (const auto it = importCatalogue().constFind(code.toString()); it != importCatalogue().cend())
            return *it;
    }
    return messages::importFailed;
}

// Same shape as importError() over the upload table: a string code found there gives its text, and
// anything else gives messages::uploadFailed.
QString uploadErrorMessage(const QVariant &code)
{
    if (code.typeId() == QMetaType::QString) {
        if (const auto it = uploadCatalogue().constFind(code.toString()); it != uploadCatalogue().cend())
            return *it;
    }
    // Codes from the other tables, such as xlsx_empty or forbidden, also end here.
    return messages::uploadFailed;
}

}

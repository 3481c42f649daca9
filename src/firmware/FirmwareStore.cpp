// Board firmware images on the stand: writing a HEX file into its AT25 area
// and EEPROM records, comparing the stand's copy with a file, and asking the
// stand for the checksum of what it holds. Each operation ends with exactly
// one message box (the checksum query with debug lines only).
#include "firmware/ConfigRecord.h"
#include "firmware/FileNameRecord.h"
#include "firmware/HexDigits.h"
#include "firmware/HexImage.h"
#include "firmware/ImageChecksum.h"
#include "firmware/ImageKind.h"
#include "firmware/ImageSummary.h"
#include "firmware/LengthRecord.h"
#include "link/Packet.h"
#include "worker/TObdThread.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

namespace kelvo {

namespace {

// Set as the error when SetProgress reports a break; Finish shows it after the operation's prefix.
constexpr const char* kAborted = "Прервано пользователем !";
// Minimum wait for the checksum query's reply, passed to the link exchange.
constexpr int kChecksumQueryMinMs = 5000;

// The operator's texts that differ by image kind.
struct StoreTexts {
    const char* writeTitle;
    const char* compareTitle;
    const char* written;
    const char* configWriteError;
    const char* configReadError;
};

// A row is picked by the image kind used as an index, after FindImageArea has accepted that kind;
// the config texts are read only when the area has a configuration record.
constexpr StoreTexts kStoreTexts[] = {
    {"Запись тестового ПО...", "Сравнение тестового ПО...", "Тестовое ПО успешно записано...\n",
     "Ошибка записи CONFIG тестовой прошивки в EPROM", "Ошибка чтения CONFIG тестовой прошивки"},
    {"Запись основного ПО...", "Сравнение основного ПО...", "Основное ПО успешно записано...\n",
     "Ошибка записи CONFIG основной прошивки в EPROM", "Ошибка чтения CONFIG основной прошивки"},
    {"Запись ПО загрузчика...", "Сравнение ПО загрузчика...", "Загрузчик успешно записан...\n", "", ""},
};

// Reads the firmware file into a buffer of the area's capacity; the error
// text, or empty on success.
std::string LoadImage(const ImageArea& area, const std::string& path, HexImage& image,
                      const DebugSink& debug) {
    std::error_code ec;
    // The error_code form of exists reports a failure through ec instead of throwing, and such a
    // failure counts as a missing file.
    if (!std::filesystem::exists(path, ec))
        return "Не найден файл: " + path;
    // Allocate rounds the buffer up to whole 512-byte blocks and returns false on an allocation
    // failure instead of throwing.
    if (!image.Allocate(area.capacity))
        return "Не выделена память размером: " + std::to_string(area.capacity);
    // The reader returns length 0 on a bad hex character, a bad record checksum or an unknown
    // record type, and Read then fails.
    if (!image.Read(path, debug))
        return "Не удалось прочитать файл: " + path;
    return {};
}

// Whole 512-byte blocks of the file's data; the buffer always holds them.
int StoredPageCount(const HexImage& image) {
    // The min keeps every page read inside the buffer: with 512-byte pages, a capacity of 1000
    // gives a 1024-byte buffer and so at most 2 pages.
    return std::min(StoredPages(image.length), static_cast<int>(image.bytes.size() / kAt25PageSize));
}

// AT25 page number of the index-th page of the image within its area.
uint16_t FirstPage(const ImageArea& area, int index) {
    return static_cast<uint16_t>(area.firstPage + index);
}

// One write or compare: the file in its buffer, the trace lines and the
// progress panel at the start, and the one message box at the end.
struct ImageRun {
    ImageRun(TObdThread& w, const ImageArea& a, std::string file)
        : worker(w), area(a), path(std::move(file)) {}

    TObdThread& worker;
    // Refers to the caller's ImageArea, which must outlive the run.
    const ImageArea& area;
    const std::string path;
    HexImage image;
    // Stored page count; each page is one progress step, and EndPages adds one last step.
    int pages = 0;
    uint16_t checksum = 0;
    std::string error;
    // Set only once Start has opened the progress panel, so Finish closes it on error only when it
    // is open.
    bool progressShown = false;

    // On a load error this returns before any file line or progress panel and leaves the error for
    // Finish; otherwise it reports the file and its lengths and opens the panel.
    void Start(const char* title, const char* storedText, const char* addressText, const DebugSink& debug) {
        worker.Report(title);
        error = LoadImage(area, path, image, debug);
        if (!error.empty())
            return;
        pages = StoredPageCount(image);
        worker.Report("Файл: " + path);
        worker.Report("Размер файла: 0x" + HexDigits(static_cast<uint32_t>(image.length), 6));
        worker.Report(storedText + HexDigits(StoredLength(image.length), 6));
        // pages + 1 steps: one for each page and one for the step EndPages sets after the loop.
        worker.ShowProgress(title, pages + 1);
        progressShown = true;
        worker.Report(addressText + HexDigits(static_cast<uint32_t>(area.firstPage) * kAt25PageSize, 6));
    }

    // The last progress step, where a break still counts.
    void EndPages() {
        // Runs only after a clean loop; a true result from SetProgress is a break by the operator,
        // which turns the finished pages into an abort.
        if (error.empty() && worker.SetProgress(pages))
            error = kAborted;
    }

    bool Finish(const std::string& errorPrefix, const std::string& success) {
        // Drops the image buffer before any message box is shown.
        image = HexImage();
        if (!error.empty()) {
            worker.Report(error);
            // A load error happens before the panel opens, so there is nothing to close.
            if (progressShown)
                worker.ShowProgress("", 0);
            worker.ShowError(errorPrefix + error);
            return false;
        }
        // On success the panel is always open, since Start returns without opening it only on an
        // error.
        worker.ShowProgress("", 0);
        worker.ShowInfo(success);
        return true;
    }
};

} // namespace

// Erases each sector as the write reaches it and writes the pages in order.
bool TObdThread::WriteImagePages(const ImageArea& area, const uint8_t* image, int pages, uint16_t& checksum,
                                 std::string& error) {
    // The checksum runs over the buffer's pages as written, so CompareImagePages, which sums the
    // read pages once they match, arrives at the same value for the same file.
    checksum = 0;
    for (int i = 0; i < pages; ++i) {
        // A break is checked before each page; pages already written stay written, and
        // WriteFirmware then updates no record.
        if (SetProgress(i)) {
            error = kAborted;
            return false;
        }
        // A sector is erased when the page index reaches a multiple of the sector's page count,
        // taking the sector that holds that page's AT25 page number.
        if (i % kAt25PagesPerSector == 0) {
            const int sector = At25SectorOf(area.firstPage + i);
            Report("Очистка сектора AT номер: " + std::to_string(sector));
            if (!EraseAt25Sector(sector, false)) {
                error = "Ошибка очистки сектора..." + std::to_string(sector);
                return false;
            }
        }
        // Pages come from the buffer in order; StoredPageCount keeps the last one inside it.
        const uint8_t* page = image + static_cast<size_t>(i) * kAt25PageSize;
        if (!WriteAt25Page(FirstPage(area, i), page)) {
            error = "Ошибка записи страницы..." + std::to_string(i);
            return false;
        }
        checksum = AddImageChecksum(checksum, page, kAt25PageSize);
    }
    return true;
}

bool TObdThread::CompareImagePages(const ImageArea& area, const uint8_t* image, int pages, uint16_t& checksum,
                                   std::string& error) {
    checksum = 0;
    for (int i = 0; i < pages; ++i) {
        if (SetProgress(i)) {
            error = kAborted;
            return false;
        }
        // Reads into at25Data, which the comparison and the checksum use next.
        if (!ReadAt25Page(FirstPage(area, i), false)) {
            error = "Ошибка чтения страницы..." + std::to_string(i);
            return false;
        }
        const size_t offset = static_cast<size_t>(i) * kAt25PageSize;
        // The first differing page stops the compare; the address shown is the page's offset in
        // the file image, not its AT25 address.
        if (std::memcmp(at25Data.data(), image + offset, kAt25PageSize) != 0) {
            error = "Несовпадение по адресу ... 0x" + HexDigits(static_cast<uint32_t>(offset), 6);
            return false;
        }
        checksum = AddImageChecksum(checksum, at25Data.data(), kAt25PageSize);
    }
    return true;
}

// The HEX reader's debug lines reach the debug list only while debugging.
DebugSink TObdThread::ReaderDebugSink() {
    // Without the protocol log the sink is empty and the HEX reader skips its debug lines.
    if (!protocolLog)
        return {};
    return [this](const std::string& line) { PostDebugLine(line); };
}

bool TObdThread::WriteFirmware(int kind) {
    // An unknown kind returns false without any message box.
    const ImageArea* area = FindImageArea(kind);
    if (area == nullptr)
        return false;
    const StoreTexts& texts = kStoreTexts[kind];
    // The path is copied into the run, so the whole operation uses the name as it is at the start.
    ImageRun run{*this, *area, firmwareFileName};
    run.Start(texts.writeTitle, "Запись ПО длина: 0x", "Запись в AT по адресу: 0x", ReaderDebugSink());
    // error aliases run.error, so the helpers fill the error that Finish reports; each later step
    // runs only while it is still empty, so the first failure is the one shown.
    std::string& error = run.error;
    if (error.empty())
        WriteImagePages(*area, run.image.bytes.data(), run.pages, run.checksum, error);
    run.EndPages();
    // The AT25 protection is set after the pages and before any EEPROM record, and a failure here
    // skips every record.
    if (error.empty() && !ProtectAt25())
        error = "Не удалось установить защиту AT25...";
    if (error.empty() && area->hasConfigRecord) {
        // Positions the file's configuration words do not give keep 0xFF with no presence marker;
        // the trace lines go to the report.
        const ConfigRecord config =
            ConfigRecord::Build(run.image.config, [this](const std::string& l) { Report(l); });
        if (!WriteEeprom(area->configRecord, config.bytes.data(), ConfigRecord::kSize))
            error = texts.configWriteError;
    }
    if (error.empty()) {
        Report("Количество страниц прошивки: " + std::to_string(run.pages));
        Report("Контрольная сумма CS: 0x" + HexDigits(run.checksum, 4));
        // The page count is stored as 16 bits, and CompareLengthRecord truncates it the same way
        // before comparing.
        const LengthRecord record{static_cast<uint16_t>(run.pages), run.checksum};
        if (!WriteEeprom(area->lengthRecord, record.Encode().data(), LengthRecord::kSize))
            error = "Ошибка записи длины и CS суммы в EPROM";
    }
    if (error.empty()) {
        // The name record is written last, only after the pages, the protection and the other
        // records have succeeded.
        const FileNameRecord name = FileNameRecord::FromPath(run.path);
        Report("Write FileName: " + StoredFileName(run.path));
        if (!WriteEeprom(area->nameRecord, name.bytes.data(), FileNameRecord::kSize))
            error = "Ошибка записи имени файла в EPROM";
    }
    // The success text names the full path, while the record holds the shortened base name.
    return run.Finish("Ошибка записи: ", texts.written + run.path);
}

// The stored configuration record against the one built from the file.
std::string TObdThread::CompareStoredConfig(const ImageArea& area, const ConfigList& list,
                                            const std::string& readError) {
    // The file's record is built first, so its trace lines appear even when the EEPROM read fails.
    const ConfigRecord file = ConfigRecord::Build(list, [this](const std::string& l) { Report(l); });
    if (!ReadEeprom(area.configRecord, ConfigRecord::kSize, false))
        return readError;
    ConfigRecord::Bytes stored;
    // eepromData holds the bytes that ReadEeprom has just read.
    std::memcpy(stored.data(), eepromData.data(), stored.size());
    std::string error;
    // The boolean result is not needed: error stays empty when the records match and holds the
    // difference otherwise.
    CompareConfigRecords(ConfigRecord(stored), file, error);
    return error;
}

// The stored length and checksum record against the pages just compared.
std::string TObdThread::CompareLengthRecord(const ImageArea& area, int pages, uint16_t checksum) {
    if (!ReadEeprom(area.lengthRecord, LengthRecord::kSize, false))
        return "Ошибка чтения длины и CS из EPROM";
    LengthRecord::Bytes bytes;
    std::memcpy(bytes.data(), eepromData.data(), bytes.size());
    const LengthRecord stored = LengthRecord::Decode(bytes);
    // The page count is truncated to 16 bits exactly as WriteFirmware stored it.
    if (stored.pages != static_cast<uint16_t>(pages))
        return "Несовпадение длины, в EPROM: 0x" + HexDigits(stored.pages, 4) + ", в файле 0x" +
               HexDigits(static_cast<uint16_t>(pages), 4);
    if (stored.checksum != checksum)
        return "Несовпадение CS, в EPROM: 0x" + HexDigits(stored.checksum, 4) + ", в файле 0x" +
               HexDigits(checksum, 4);
    return {};
}

bool TObdThread::CompareFirmware(int kind) {
    const ImageArea* area = FindImageArea(kind);
    if (area == nullptr)
        return false;
    const StoreTexts& texts = kStoreTexts[kind];
    ImageRun run{*this, *area, firmwareFileName};
    run.Start(texts.compareTitle, "Размер хранения: 0x", "Чтение AT по адресу: 0x", ReaderDebugSink());
    std::string& error = run.error;
    if (error.empty())
        CompareImagePages(*area, run.image.bytes.data(), run.pages, run.checksum, error);
    run.EndPages();
    // The config record is checked before the length record, so a config difference is reported
    // even when the length also differs.
    if (error.empty() && area->hasConfigRecord)
        error = CompareStoredConfig(*area, run.image.config, texts.configReadError);
    // pages and checksum come from the pages just read, which matched the file.
    if (error.empty())
        error = CompareLengthRecord(*area, run.pages, run.checksum);
    return run.Finish("Ошибка сравнения: ", "ПО совпадает с файлом:\n" + run.path);
}

bool TObdThread::QueryStoredChecksum(int kind) {
    const ImageArea* area = FindImageArea(kind);
    if (area == nullptr)
        return false;
    // The command letter comes from the area, so each kind asks for its own checksum.
    const char code = area->checksumCommand;
    const std::string quoted = std::string("'") + code + "'";
    // Timing starts before the request is built, so the logged time covers the exchange and the
    // checks.
    const auto start = Clock::now();
    uint8_t buffer[8];
    MakeShortRequest(static_cast<uint8_t>(code), buffer);
    // Request and reply share buffer: the request is two bytes and the reply fills all eight.
    if (!link->Exchange(buffer, 2, buffer, sizeof buffer, kChecksumQueryMinMs)) {
        PostDebugLine("Не удалось выполнить команду " + quoted);
        return false;
    }
    if (!CheckCS(static_cast<uint8_t>(code), buffer, sizeof buffer)) {
        PostDebugLine("Ошибка в ответе команды " + quoted);
        return false;
    }
    // Reply fields are 16-bit, low byte first: page count at 1, the computed checksum at 3 and the
    // checksum from EEPROM at 5.
    const uint32_t pages = buffer[1] | buffer[2] << 8;
    const uint16_t computed = static_cast<uint16_t>(buffer[3] | buffer[4] << 8);
    const uint16_t stored = static_cast<uint16_t>(buffer[5] | buffer[6] << 8);
    // LEN is the page count times kAt25PageSize; HexDigits uses more than four digits when the
    // value needs them.
    PostDebugLine("PO " + quoted + " LEN=0x" + HexDigits(pages * kAt25PageSize, 4) + " CS=0x" +
                  HexDigits(computed, 4) + " CSEPROM=0x" + HexDigits(stored, 4));
    // The command code and the computed checksum are kept on the thread and shown in the window;
    // the EEPROM value is only logged.
    imageCode = code;
    imageCs = computed;
    CallWindow([code, computed](IObdWindow& w) { w.ShowImageCs(code, computed); });
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    PostDebugLine("Cmd Time " + std::to_string(ms) + " мс");
    return true;
}

// Each task entry records its operation's result in taskOk and passes the image kind as its int
// value.
void TObdThread::TaskWriteTestFirmware(const TASK&) {
    taskOk = WriteFirmware(static_cast<int>(ImageKind::Test));
}
void TObdThread::TaskCompareTestFirmware(const TASK&) {
    taskOk = CompareFirmware(static_cast<int>(ImageKind::Test));
}
void TObdThread::TaskWriteMainFirmware(const TASK&) {
    taskOk = WriteFirmware(static_cast<int>(ImageKind::Main));
}
void TObdThread::TaskCompareMainFirmware(const TASK&) {
    taskOk = CompareFirmware(static_cast<int>(ImageKind::Main));
}
void TObdThread::TaskWriteBootloader(const TASK&) {
    taskOk = WriteFirmware(static_cast<int>(ImageKind::Boot));
}
void TObdThread::TaskCompareBootloader(const TASK&) {
    taskOk = CompareFirmware(static_cast<int>(ImageKind::Boot));
}
void TObdThread::TaskTestImageCs(const TASK&) {
    taskOk = QueryStoredChecksum(static_cast<int>(ImageKind::Test));
}
void TObdThread::TaskMainImageCs(const TASK&) {
    taskOk = QueryStoredChecksum(static_cast<int>(ImageKind::Main));
}
void TObdThread::TaskBootImageCs(const TASK&) {
    taskOk = QueryStoredChecksum(static_cast<int>(ImageKind::Boot));
}

} // namespace kelvo

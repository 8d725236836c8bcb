/*
 * Lists the mounted file systems, the folders of a path and the CSV files of one folder, and draws
 * a preview of text lines. DriveList gives a root, from which a folder is picked with
 * currentFolderOf and rootOf. FolderList shows that folder's ancestors and children and emits
 * pathChanged when the user opens another. FileList lists the *.csv files of the folder set with
 * setDirectory. PreviewBox paints whatever lines it was last given. Each list keeps its folder or
 * file path in Qt::UserRole or its text, and later lookups read it back from there.
 */
#include "viewer/file_browser.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QPainter>
#include <QStorageInfo>
#include <QStyle>

#include <algorithm>

#include "shell/ui_style.h"

namespace tessaray {

namespace {

// File system types that are never offered as drives. A volume is compared by its reported type
// name, so a real disk mounted under an unusual path still shows up.
const QStringList kPseudoFileSystems = {
    "proc",     "sysfs",     "devtmpfs", "devpts",     "tmpfs",      "cgroup",    "cgroup2",
    "securityfs", "pstore",  "debugfs",  "tracefs",    "mqueue",     "hugetlbfs", "configfs",
    "fusectl",  "bpf",       "autofs",   "binfmt_misc", "nsfs",      "rpc_pipefs", "efivarfs",
    "ramfs",    "squashfs",  "overlay",  "fuse.gvfsd-fuse", "fuse.portal", "nfsd",
};

// True for roots in the system's own trees. An area matches only as itself or as a parent folder,
// so "/device" is not taken for "/dev".
bool isSystemArea(const QString& root) {
    static const QStringList kAreas = {"/proc", "/sys", "/dev", "/run", "/snap", "/boot", "/var/lib"};
    // Removable media are mounted under /run/media/, so these are kept although /run as a whole is
    // a system area.
    if (root.startsWith("/run/media/")) return false;
    for (const QString& area : kAreas)
        if (root == area || root.startsWith(area + "/")) return true;
    return false;
}

// Whole-component containment: lies_under("/home/u", "/home") is true, lies_under("/homework",
// "/home") is false. "/" is handled apart because root + "/" would give "//".
bool lies_under(const QString& path, const QString& root) {
    if (root == "/") return path.startsWith('/');
    return path == root || path.startsWith(root + "/");
}

}  // namespace

// ---------------------------------------------------------------- DriveList

DriveList::DriveList(QWidget* parent) : QComboBox(parent) { refresh(); }

// "/" always comes first and the home folder second (unless home is "/" itself or missing); the
// other volumes follow in sorted order. A root that is already listed is skipped, so a home folder
// that is also a mount point appears once.
QStringList DriveList::mountedRoots() {
    QStringList roots{"/"};
    const QString home = QDir::cleanPath(QDir::homePath());
    if (home != "/" && QFileInfo(home).isDir()) roots << home;
    QStringList others;
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
        if (!volume.isValid() || !volume.isReady()) continue;
        const QString root = QDir::cleanPath(volume.rootPath());
        if (roots.contains(root) || others.contains(root)) continue;
        if (kPseudoFileSystems.contains(QString::fromLatin1(volume.fileSystemType()))) continue;
        if (isSystemArea(root) || !QFileInfo(root).isDir()) continue;
        others << root;
    }
    std::sort(others.begin(), others.end());
    return roots + others;
}

// The blocker keeps the clear and refill from emitting index changes. If the earlier root has been
// unmounted, the list falls back to index 0, which is "/", and that change emits no signal either.
void DriveList::refresh() {
    const QString chosen = drivePath();
    QSignalBlocker blocker(this);
    clear();
    for (const QString& root : mountedRoots()) addItem(root, root);
    const int index = findData(chosen);
    setCurrentIndex(index >= 0 ? index : 0);
}

// An empty combo box still answers "/".
QString DriveList::drivePath() const {
    const QVariant data = currentData();
    return data.isValid() ? data.toString() : QStringLiteral("/");
}

// Unlike refresh, this is not blocked, so the combo box's own change signals fire when the index
// moves.
void DriveList::selectDrive(const QString& root) {
    const QString clean = QDir::cleanPath(root);
    int index = findData(clean);
    if (index < 0) {
        addItem(clean, clean);
        index = count() - 1;
    }
    setCurrentIndex(index);
}

// The loop hands the current folder to the most specific entry that holds it. With entries "/" and
// "/home/u" and the current folder "/home/u/x", the call for "/" returns "/", and only the call
// for "/home/u" returns "/home/u/x".
QString DriveList::currentFolderOf(const QString& root) const {
    const QString current = QDir::cleanPath(QDir::currentPath());
    if (!lies_under(current, root)) return root;
    // The current folder belongs to the most specific entry that holds it.
    for (int i = 0; i < count(); ++i) {
        const QString other = itemData(i).toString();
        if (other.size() > root.size() && lies_under(other, root) && lies_under(current, other)) return root;
    }
    return current;
}

// The longest listed root that contains the folder wins. Since best starts as "/", a folder on no
// listed entry maps to "/".
QString DriveList::rootOf(const QString& folder) const {
    const QString clean = QDir::cleanPath(folder);
    QString best = QStringLiteral("/");
    for (int i = 0; i < count(); ++i) {
        const QString root = itemData(i).toString();
        if (root.size() > best.size() && lies_under(clean, root)) best = root;
    }
    return best;
}

// --------------------------------------------------------------- FolderList

FolderList::FolderList(QWidget* parent) : QListWidget(parent) {
    setSelectionMode(QAbstractItemView::SingleSelection);
    // Each row stores its full path in UserRole, so activating an ancestor or a child (by
    // double-click or Enter) navigates straight to it.
    connect(this, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
        setPath(item->data(Qt::UserRole).toString());
    });
}

// Relative paths are resolved against the program's current folder. The list is refilled even when
// the path is unchanged, which picks up folders made or removed since the last fill.
void FolderList::setPath(const QString& folder) {
    const QString clean = QDir::cleanPath(QDir(folder).absolutePath());
    const bool changed = clean != path_;
    path_ = clean;
    fill();
    if (changed) emit pathChanged(path_);
}

QString FolderList::folderAt(int row) const {
    const QListWidgetItem* entry = item(row);
    return entry ? entry->data(Qt::UserRole).toString() : QString();
}

void FolderList::fill() {
    clear();
    const QIcon open = style()->standardIcon(QStyle::SP_DirOpenIcon);
    const QIcon closed = style()->standardIcon(QStyle::SP_DirClosedIcon);

    // For "/home/u" the chain is "/", "/home", "/home/u". The walk stops at "/", at an empty path,
    // or when QFileInfo::path no longer shortens it.
    QStringList chain;  // "/" down to the folder itself
    QString walk = path_;
    while (true) {
        chain.prepend(walk);
        if (walk == "/" || walk.isEmpty()) break;
        const QString parent = QFileInfo(walk).path();
        if (parent == walk) break;
        walk = parent;
    }
    int depth = 0;
    for (const QString& folder : chain) {
        const QString name = folder == "/" ? QStringLiteral("/") : QFileInfo(folder).fileName();
        // Each level is indented by two more spaces, so the subfolders below end up one step
        // deeper than the folder itself.
        auto* entry = new QListWidgetItem(open, QString(depth * 2, u' ') + name, this);
        entry->setData(Qt::UserRole, folder);
        ++depth;
    }
    // This runs before the children are added, so the current row is the shown folder itself.
    setCurrentRow(count() - 1);

    const QDir dir(path_);
    const QStringList children =
        dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Readable, QDir::Name | QDir::IgnoreCase);
    for (const QString& child : children) {
        auto* entry = new QListWidgetItem(closed, QString(depth * 2, u' ') + child, this);
        entry->setData(Qt::UserRole, QDir::cleanPath(dir.filePath(child)));
    }
}

// ----------------------------------------------------------------- FileList

FileList::FileList(QWidget* parent) : QListWidget(parent) {
    setSelectionMode(QAbstractItemView::SingleSelection);
}

void FileList::setDirectory(const QString& folder) {
    directory_ = folder;
    refresh();
}

// The refill runs with signals blocked, and afterwards one itemSelectionChanged tells listeners
// that an earlier selection is gone. With no earlier selection, nothing is emitted.
void FileList::refresh() {
    const bool hadSelection = !selectedItems().isEmpty();
    {
        const QSignalBlocker blocker(this);
        fill();
    }
    if (hadSelection) emit itemSelectionChanged();
}

void FileList::reload() {
    const QString chosen = selectedFileName();
    {
        const QSignalBlocker blocker(this);
        fill();
        // Returning here also ends the blocker's scope, so a successful reselection emits nothing
        // at all.
        if (!chosen.isEmpty() && selectFile(chosen)) return;
    }
    if (!chosen.isEmpty()) emit itemSelectionChanged();
}

void FileList::fill() {
    clear();
    if (directory_.isEmpty()) return;
    QDir dir(directory_);
    dir.setNameFilters({QStringLiteral("*.csv")});
    // QDir::Hidden also lists dot-files such as ".run.csv".
    dir.setFilter(QDir::Files | QDir::Hidden);
    dir.setSorting(QDir::Name | QDir::IgnoreCase);
    // Name filters of QDir ignore case by default, so "RESULT.CSV" is listed too.
    addItems(dir.entryList());
    // No file is current after a fill, which is what lets Enter on a fresh list reach
    // enterWithoutCurrentFile.
    setCurrentRow(-1);
}

QString FileList::selectedFileName() const {
    const QList<QListWidgetItem*> chosen = selectedItems();
    return chosen.isEmpty() ? QString() : chosen.first()->text();
}

bool FileList::selectFile(const QString& name) {
    const QList<QListWidgetItem*> found = findItems(name, Qt::MatchExactly);
    if (found.isEmpty()) return false;
    // The item is made current and selected both, so Enter activates it and selectedFileName
    // returns it.
    setCurrentItem(found.first());
    found.first()->setSelected(true);
    return true;
}

void FileList::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // With no current item, QListWidget would have nothing to activate. The key is taken here
    // instead, so the caller can react to it.
    if (enter && !currentItem()) {
        emit enterWithoutCurrentFile();
        event->accept();
        return;
    }
    QListWidget::keyPressEvent(event);
}

// --------------------------------------------------------------- PreviewBox

PreviewBox::PreviewBox(QWidget* parent) : QFrame(parent) {
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setLineWidth(2);
    setAutoFillBackground(true);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, kLightYellow);
    colours.setColor(QPalette::WindowText, Qt::black);
    setPalette(colours);
}

void PreviewBox::clear() {
    lines_.clear();
    update();
}

void PreviewBox::printLines(const QStringList& lines) {
    lines_ = lines;
    update();
}

void PreviewBox::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(palette().color(QPalette::WindowText));
    // Lines that run past the bottom or the right edge of the frame's contents are cut off there.
    // Lines are never wrapped.
    painter.setClipRect(contentsRect());
    const QFontMetrics metrics(font());
    int baseline = contentsRect().top() + metrics.ascent();
    for (const QString& line : lines_) {
        painter.drawText(contentsRect().left(), baseline, line);
        // Each line sits one full font height below the one before it, starting one ascent down
        // from the top.
        baseline += metrics.height();
    }
}

}  // namespace tessaray

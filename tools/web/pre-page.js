// The page's file system: the data folder (/data: settings, progress, the log) lives in IndexedDB.
// It is read in before the program starts, and written back after each save: every save ends with a
// rename of its finished file (the durable-write routine), so a rename under /data asks for a sync.
Module['preRun'] = Module['preRun'] || [];
Module['preRun'].push(function () {
  FS.mkdir('/data');
  FS.mount(IDBFS, {}, '/data');
  addRunDependency('idbfs');
  FS.syncfs(true, function (err) {
    if (err) console.warn('eggtrain: the stored data could not be read: ' + err);
    removeRunDependency('idbfs');
  });
  var syncing = false, again = false;
  var sync = function () {
    if (syncing) {
      again = true;
      return;
    }
    syncing = true;
    FS.syncfs(false, function (err) {
      syncing = false;
      if (err) console.warn('eggtrain: the data could not be stored: ' + err);
      if (again) {
        again = false;
        sync();
      }
    });
  };
  Module['syncData'] = sync;
  var rename = FS.rename;
  FS.rename = function (from, to) {
    var result = rename.apply(this, arguments);
    if (String(to).indexOf('/data/') === 0) sync();
    return result;
  };
});

SELECT FolderNo,FolderName FROM FolderTBL
WHERE CabinetNo=294
ORDER BY FolderName
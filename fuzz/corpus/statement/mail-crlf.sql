SELECT DataNo,DataType,DataTitle,UserID,UserName,DataTime,IsRead
FROM DataTBL 
WHERE FolderNo=:folderno 
ORDER BY DataTime DESC